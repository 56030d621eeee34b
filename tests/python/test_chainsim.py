"""The Python module: the same bits as the programs, views that follow the
chain, parameters checked as --set checks them, faults and Ctrl-C.

Run by CTest with the module's folder on PYTHONPATH; CHAINSIM_REFERENCE_DIR
names the folder of the reference values, CHAINSIM_BIN the batch runner
(the comparisons with it are skipped without it).
"""

import gc
import os
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import numpy as np

import chainsim

REFERENCE_DIR = os.environ.get("CHAINSIM_REFERENCE_DIR", "")
COMPONENTS = ("re", "im", "displacement", "velocity")  # rows 4n + 0 ... 4n + 3 of the state
CHAINSIM_BIN = os.environ.get("CHAINSIM_BIN", "")


def bits(values):
    """The bits of doubles, for comparisons that see every last bit."""
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


def assert_same_bits(test, actual, expected, what):
    test.assertEqual(np.shape(actual), np.shape(expected), what)
    differ = np.flatnonzero(bits(actual) != bits(expected))
    test.assertEqual(differ.size, 0, f"{what}: first differing index {differ[:1]}")


def read_state_file(path):
    """A state written by --state-out: one line per row, index TAB 16 hex digits."""
    with open(path) as lines:
        return np.array([int(line.split("\t")[1], 16) for line in lines], dtype=np.uint64).view(
            np.float64
        )


def write_state_file(path, values):
    """A state as --state-out writes it, for --initial state:FILE."""
    with open(path, "w") as lines:
        for row, value in enumerate(bits(values)):
            lines.write(f"{row}\t{int(value):016x}\n")


def read_records(path):
    """step, t and norm of a --records file; %.17g reads back to the same double."""
    with open(path) as lines:
        rows = [line.strip().split(",") for line in lines][1:]
    return (
        np.array([int(r[0]) for r in rows], dtype=np.int64),
        np.array([float(r[1]) for r in rows]),
        np.array([float(r[2]) for r in rows]),
    )


def stepped(profile, steps, **params):
    chain = chainsim.Chain(profile, **params)
    chain.step(steps)
    return chain


class ReferenceTest(unittest.TestCase):
    """A chain stepped by hand, and a run, end in the reference state."""

    def setUp(self):
        if not REFERENCE_DIR:
            self.skipTest("CHAINSIM_REFERENCE_DIR is not set")

    def test_1000_steps_by_hand_end_in_the_reference_state(self):
        for profile in ("chainsim101", "chainsim71"):
            with self.subTest(profile):
                reference = read_state_file(f"{REFERENCE_DIR}/{profile}.1000.state")
                chain = stepped(profile, 1000)
                assert_same_bits(self, chain.state(), reference, profile)
                self.assertEqual(chain.steps, 1000)

    def test_steps_in_uneven_pieces_give_the_same_bits(self):
        reference = read_state_file(f"{REFERENCE_DIR}/chainsim101.1000.state")
        chain = chainsim.Chain("chainsim101")
        for piece in (1, 1, 48, 1, 99, 850):
            chain.step(piece)
        chain.step(0)
        assert_same_bits(self, chain.state(), reference, "pieces")
        whole = stepped("chainsim101", 1000)
        self.assertEqual(chain.t, whole.t)
        self.assertEqual(chain.norm, whole.norm)

    def test_the_double_path_ends_in_its_own_golden_state(self):
        # By hand and in a run alike, in the double path's own bits.
        reference = read_state_file(f"{REFERENCE_DIR}/chainsim101.double.1000.state")
        chain = chainsim.Chain("chainsim101", precision="double")
        for piece in (1, 499, 500):
            chain.step(piece)
        assert_same_bits(self, chain.state(), reference, "by hand")
        result = chainsim.run("chainsim101", steps=1000, precision="double")
        assert_same_bits(self, result.final_state, reference, "run")
        exact = stepped("chainsim101", 1000)
        np.testing.assert_allclose(chain.probability, exact.probability, rtol=0, atol=1e-12)

    def test_a_run_gives_the_reference_refreshes_and_state(self):
        for profile in ("chainsim101", "chainsim71"):
            with self.subTest(profile):
                result = chainsim.run(profile, steps=1000)
                step, t, norm = read_records(f"{REFERENCE_DIR}/{profile}.1000.records.csv")
                np.testing.assert_array_equal(result.step, step)
                assert_same_bits(self, result.t, t, "t")
                assert_same_bits(self, result.norm, norm, "norm")
                reference = read_state_file(f"{REFERENCE_DIR}/{profile}.1000.state")
                assert_same_bits(self, result.final_state, reference, "final state")
                self.assertEqual((result.end, result.steps), ("stopped", 1000))


@unittest.skipUnless(CHAINSIM_BIN, "CHAINSIM_BIN is not set")
class AgainstTheBatchRunnerTest(unittest.TestCase):
    """chainsim.run and `chainsim run` make the same run."""

    CASES = [
        # profile, keyword parameters, steps, exit status of the batch runner
        ("chainsim101", {}, 1000, 0),
        ("chainsim71", {"N": 31, "eta": 0.5, "initialScheme": "StaggeredPhase"}, 700, 0),
        # Unstable at this h: the norm passes 1.02 and a refresh cuts the run off.
        ("chainsim71", {"h": 1.8, "Max_t": 1000, "refreshEvery": 1}, None, 3),
        ("chainsim171", {"Max_t": 3, "refreshEvery": 7}, None, 0),
    ]

    def test_same_refreshes_end_and_final_state(self):
        for profile, params, steps, status in self.CASES:
            with self.subTest(profile=profile, params=params), tempfile.TemporaryDirectory() as d:
                command = [CHAINSIM_BIN, "run", profile, "--quiet"]
                command += ["--records", f"{d}/records.csv", "--state-out", f"{d}/state"]
                if steps is not None:
                    command += ["--steps", str(steps)]
                for name, value in params.items():
                    command += ["--set", f"{name}={value}"]
                done = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual(done.returncode, status, done.stderr)
                summary = dict(item.split("=") for item in done.stdout.split())

                result = chainsim.run(profile, steps=steps, **params)
                step, t, norm = read_records(f"{d}/records.csv")
                np.testing.assert_array_equal(result.step, step)
                assert_same_bits(self, result.t, t, "t")
                assert_same_bits(self, result.norm, norm, "norm")
                assert_same_bits(self, result.final_state, read_state_file(f"{d}/state"), "state")
                self.assertEqual(result.end, summary["end"])
                self.assertEqual(result.steps, int(summary["steps"]))


class InitialTest(unittest.TestCase):
    """initial= starts a chain or a run where --initial starts `chainsim run`."""

    # profile, initial (a state: that profile's chain after `steps_before`
    # steps), keyword parameters, what parameters["initial"] says, precision
    CASES = [
        ("chainsim101", "site:35", {}, "site:35", "exact"),
        ("chainsim71", "site:30", {"N": 31}, "site:30", "exact"),
        ("chainsim101", "gaussian:-3.5:20:2.9", {}, "gaussian:-3.5:20:2.8999999999999999", "exact"),
        ("chainsim71", "gaussian:35:4:0.5", {"wPrime": 0.3}, "gaussian:35:4:0.5", "exact"),
        ("chainsim101", "gaussian:35:4:0.5", {}, "gaussian:35:4:0.5", "double"),
        # The scheme of --initial wins over initialScheme, as on the command line.
        ("chainsim71", "StaggeredPhase", {}, "StaggeredPhase", "exact"),
        ("chainsim101", "FlatReal", {"initialScheme": "StaggeredPhase"}, "FlatReal", "exact"),
        ("chainsim101", {"steps_before": 123}, {}, "state", "exact"),
    ]
    STEPS = 300

    def initial_of(self, profile, initial):
        if isinstance(initial, str):
            return initial
        return stepped(profile, initial["steps_before"]).state()

    @unittest.skipUnless(CHAINSIM_BIN, "CHAINSIM_BIN is not set")
    def test_same_bits_as_the_batch_runner(self):
        for profile, initial, params, name, precision in self.CASES:
            with self.subTest(initial=initial, params=params, precision=precision), \
                    tempfile.TemporaryDirectory() as d:
                value = self.initial_of(profile, initial)
                option = value
                if not isinstance(value, str):
                    write_state_file(f"{d}/initial.state", value)
                    option = f"state:{d}/initial.state"
                command = [CHAINSIM_BIN, "run", profile, "--quiet", "--steps", str(self.STEPS)]
                command += ["--precision", precision]
                command += ["--initial", option, "--state-out", f"{d}/state"]
                for key, setting in params.items():
                    command += ["--set", f"{key}={setting}"]
                done = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                expected = read_state_file(f"{d}/state")

                result = chainsim.run(
                    profile, steps=self.STEPS, precision=precision, initial=value, **params
                )
                assert_same_bits(self, result.final_state, expected, "run")
                chain = chainsim.Chain(profile, precision=precision, initial=value, **params)
                chain.step(self.STEPS)
                assert_same_bits(self, chain.state(), expected, "by hand")
                for parameters in (result.parameters, chain.parameters):
                    self.assertEqual(parameters["initial"], name)

    def test_a_new_chain_shows_its_initial_condition(self):
        site = chainsim.Chain("chainsim71", initial="site:5")
        probability = np.zeros(71)
        probability[5] = 1.0
        np.testing.assert_array_equal(site.probability, probability)
        np.testing.assert_array_equal(site.velocity, np.zeros(71))
        self.assertEqual((site.t, site.steps, site.norm), (0.0, 0, 1.0))
        self.assertEqual(site.displacement[5], -1.0 / site.parameters["wSquared"])
        # A site or a state leaves the scheme as it was; none names the scheme.
        self.assertEqual(site.parameters["initialScheme"], "FlatReal")
        self.assertEqual(chainsim.Chain("chainsim71").parameters["initial"], "FlatReal")
        self.assertEqual(chainsim.parameters("chainsim101")["initial"], "StaggeredPhase")
        packet = chainsim.Chain("chainsim71", initial="gaussian:35:4:0.5")
        self.assertEqual(int(np.argmax(packet.probability)), 35)
        self.assertAlmostEqual(packet.norm, 1.0, places=14)

    def test_a_chain_from_another_chains_state_goes_on_in_its_bits(self):
        for profile in ("chainsim71", "chainsim201"):
            with self.subTest(profile):
                whole = stepped(profile, 1000)
                half = stepped(profile, 500)
                for given in (half.state(), half.state().tolist()):
                    second = chainsim.Chain(profile, initial=given)
                    assert_same_bits(self, second.state(), half.state(), "at its start")
                    second.step(500)
                    assert_same_bits(self, second.state(), whole.state(), "after 500 + 500")
                    self.assertEqual(second.parameters["initial"], "state")
                run = chainsim.run(profile, steps=500, initial=half.state())
                assert_same_bits(self, run.final_state, whole.state(), "a run of 500 + 500")

    # initial, keyword parameters, the reason in the ValueError
    REFUSALS = [
        ("site:71", {}, "site:71: the site must be between 0 and 70"),
        ("site:31", {"N": 31}, "site:31: the site must be between 0 and 30"),
        ("site:-1", {}, "site:-1: the site must be between 0 and 70"),
        ("site:1.5", {}, "site:1.5: K must be a whole number"),
        ("site:", {}, "site:: K must be a whole number"),
        ("gaussian:1:2", {}, "gaussian:1:2: expected gaussian:CENTER:WIDTH:K0"),
        ("gaussian:a:1:1", {}, "gaussian:a:1:1: 'a' is not a number"),
        ("gaussian:30:0:1", {}, "gaussian:30:0:1: WIDTH must be greater than 0"),
        ("gaussian:30:-2:1", {}, "gaussian:30:-2:1: WIDTH must be greater than 0"),
        ("gaussian:30:1:inf", {}, "gaussian:30:1:inf: CENTER, WIDTH and K0 must be finite"),
        ("gaussian:nan:1:1", {}, "gaussian:nan:1:1: CENTER, WIDTH and K0 must be finite"),
        ("gaussian:1e9:1:0", {}, "the packet has no weight on the chain's sites"),
        ("Flat", {}, "Flat: expected StaggeredPhase, FlatReal, site:K, gaussian"),
        ("state:", {}, "state:: expected StaggeredPhase"),
        ("state:run.h5", {}, "pass the state as its 4N values"),
        (np.zeros(4 * 70), {}, "the state has 70 sites, the chain 71"),
        (np.zeros(4 * 71), {"N": 70}, "the state has 71 sites, the chain 70"),
        (np.zeros(4 * 71 + 2), {}, "a state has 4 values a site"),
        ([], {}, "the state has 0 sites, the chain 71"),
        (np.r_[np.zeros(283), np.nan], {}, "the state holds a value that is not finite"),
        (np.r_[np.inf, np.zeros(283)], {}, "the state holds a value that is not finite"),
        (np.zeros((71, 4)), {}, "not an array of shape (71, 4)"),
    ]

    def test_what_cannot_start_the_chain_is_refused_with_its_reason(self):
        for initial, params, reason in self.REFUSALS:
            for make in (chainsim.Chain, lambda profile, **p: chainsim.run(profile, steps=0, **p)):
                with self.subTest(initial=initial, params=params):
                    with self.assertRaises(ValueError) as raised:
                        make("chainsim71", initial=initial, **params)
                    self.assertIn(reason, str(raised.exception))
                    self.assertTrue(str(raised.exception).startswith("initial"))
        for initial in (5, b"site:3", {"site": 3}):
            with self.subTest(initial=initial), self.assertRaises(TypeError):
                chainsim.Chain("chainsim71", initial=initial)

    @unittest.skipUnless(CHAINSIM_BIN, "CHAINSIM_BIN is not set")
    def test_a_refused_text_gives_the_reason_of_the_command_line(self):
        for initial, params, _ in self.REFUSALS:
            if not isinstance(initial, str) or initial.startswith("state:"):
                continue
            with self.subTest(initial=initial):
                command = [CHAINSIM_BIN, "run", "chainsim71", "--initial", initial]
                for key, setting in params.items():
                    command += ["--set", f"{key}={setting}"]
                done = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual(done.returncode, 2)
                with self.assertRaises(ValueError) as raised:
                    chainsim.Chain("chainsim71", initial=initial, **params)
                python_reason = str(raised.exception).removeprefix("initial=")
                self.assertEqual(done.stderr.strip(), f"chainsim: error: --initial {python_reason}")


class ParametersTest(unittest.TestCase):
    def test_profiles_and_their_parameters(self):
        self.assertEqual(
            chainsim.profiles(), ["chainsim101", "chainsim171", "chainsim201", "chainsim71"]
        )
        p = chainsim.parameters("chainsim101")
        self.assertEqual((p["N"], p["Max_t"], p["refreshEvery"]), (101, 10000, 50))
        self.assertEqual(p["kappaW2"], p["wSquared"] * p["kappa"])
        # Max_t / h in extended precision: 999999.99... truncates to 999999.
        self.assertEqual(p["Nt"], 999999)
        self.assertEqual(p["initialScheme"], "StaggeredPhase")
        self.assertEqual(chainsim.parameters("chainsim71")["initialScheme"], "FlatReal")
        self.assertIsInstance(p["N"], int)
        self.assertIsInstance(p["h"], float)

    def test_keywords_override_the_profile_and_derived_values_follow(self):
        chain = chainsim.Chain(
            "chainsim71",
            N=np.int64(31),
            kappa=3.0,
            eta=0.5,
            Max_t=7,
            initialScheme="StaggeredPhase",
        )
        p = chain.parameters
        self.assertEqual((p["N"], p["eta"], p["initialScheme"]), (31, 0.5, "StaggeredPhase"))
        self.assertEqual(p["kappaW2"], 3.0 * p["wSquared"])
        self.assertEqual(chain.probability.shape, (31,))
        # A run makes Nt - 1 steps.
        self.assertEqual(chainsim.run("chainsim71", Max_t=7).steps, p["Nt"] - 1)
        self.assertEqual(chainsim.parameters("chainsim71")["N"], 71, "the profile is unchanged")

    def test_bad_keywords_raise_value_error_naming_them(self):
        cases = [
            ("unknown", 1),
            ("kappaW2", 1.0),  # derived, never set
            ("Nt", 10),
            ("N", 1),
            ("N", 1000001),
            ("N", 7.0),  # an integer parameter takes an int
            ("h", 0.0),
            ("h", -0.01),
            ("wSquared", 0),
            ("eta", float("nan")),
            ("eta", float("inf")),
            ("eta", "1.0x"),
            ("eta", "1"),  # a number is a number, not its text (issue 18)
            ("eta", 1 + 0j),
            ("initialScheme", 1),
            ("eta", [1.0]),
            ("eta", True),
            ("refreshEvery", 0),
            ("Max_t", 2**40),
            ("initialScheme", "Spiral"),
        ]
        for name, value in cases:
            for make in (chainsim.Chain, lambda profile, **p: chainsim.run(profile, steps=0, **p)):
                with self.subTest(name=name, value=value):
                    with self.assertRaises(ValueError) as raised:
                        make("chainsim71", **{name: value})
                    self.assertIn(name, str(raised.exception))

    def test_values_that_only_fail_together(self):
        with self.assertRaisesRegex(ValueError, "32-bit"):
            chainsim.Chain("chainsim71", h=1e-9)
        with self.assertRaisesRegex(ValueError, "kappa"):
            chainsim.Chain("chainsim71", kappa=1e300, wSquared=1e300)

    def test_unknown_profile_and_precision(self):
        with self.assertRaisesRegex(ValueError, "chainsim72"):
            chainsim.Chain("chainsim72")
        with self.assertRaisesRegex(ValueError, "chainsim72"):
            chainsim.parameters("chainsim72")
        for call in (
            lambda: chainsim.Chain("chainsim71", precision="quad"),
            lambda: chainsim.run("chainsim71", steps=1, precision="quad"),
        ):
            with self.assertRaisesRegex(ValueError, "quad"):
                call()
        self.assertEqual(chainsim.Chain("chainsim71", precision="exact").steps, 0)

    def test_bad_run_arguments(self):
        cases = [
            (ValueError, {"steps": -1}),
            (ValueError, {"steps": -(2**70)}),
            (OverflowError, {"steps": 2**70}),
            (ValueError, {"every": 0}),
            (ValueError, {"fields": "amplitudes"}),
            (TypeError, {"steps": 1.5}),
            (TypeError, {"on_refresh": 5}),
        ]
        for error, arguments in cases:
            with self.subTest(arguments), self.assertRaises(error):
                chainsim.run("chainsim71", **arguments)


def probabilities_as_the_chain_forms_them(re, im):
    """|b_n|^2 in extended precision, rounded once, and their norm summed in
    site order with a rounding to double after each addition."""
    re, im = re.astype(np.longdouble), im.astype(np.longdouble)
    probability = (re * re + im * im).astype(np.float64)
    norm = 0.0
    for value in probability:
        norm = float(np.longdouble(norm) + np.longdouble(value))
    return probability, norm


class ViewsTest(unittest.TestCase):
    def test_views_taken_before_a_step_show_the_state_after_it(self):
        chain = chainsim.Chain("chainsim101", wPrime=0.3)
        views = [chain.re, chain.im, chain.displacement, chain.velocity]
        probability = chain.probability
        initial = [v.copy() for v in views]
        for _ in range(2):
            chain.step(7)
            state = chain.state()
            for c, view in enumerate(views):
                assert_same_bits(self, view, state[c::4], f"component {c}")
            expected, norm = probabilities_as_the_chain_forms_them(state[0::4], state[1::4])
            assert_same_bits(self, probability, expected, "probability")
            self.assertEqual(chain.norm, norm)
        for c in range(4):
            self.assertFalse(np.array_equal(views[c], initial[c]), f"component {c} did not move")

    def test_a_new_chain_shows_its_initial_state(self):
        chain = chainsim.Chain("chainsim71")
        state = chain.state()
        # A run of no steps ends where it starts.
        assert_same_bits(self, state, chainsim.run("chainsim71", steps=0).final_state, "state")
        np.testing.assert_array_equal(chain.re, state[0::4])
        expected, norm = probabilities_as_the_chain_forms_them(state[0::4], state[1::4])
        assert_same_bits(self, chain.probability, expected, "probability")
        self.assertEqual(chain.norm, norm)
        self.assertEqual((chain.t, chain.steps), (0.0, 0))

    def test_views_cannot_be_written(self):
        chain = chainsim.Chain("chainsim71")
        for name in ("probability", "re", "im", "displacement", "velocity"):
            view = getattr(chain, name)
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    view[0] = 1.0
                with self.assertRaises(ValueError):
                    view.flags.writeable = True
        state = chain.state()
        state[0] = 5.0  # a copy, the caller's own
        self.assertNotEqual(chain.re[0], 5.0)

    def test_a_view_keeps_its_chain_alive(self):
        view = stepped("chainsim71", 10).re
        gc.collect()
        np.testing.assert_array_equal(view, stepped("chainsim71", 10).re)

    def test_a_copy_of_the_state_does_not_follow(self):
        chain = chainsim.Chain("chainsim71")
        state = chain.state()
        chain.step(5)
        np.testing.assert_array_equal(state, chainsim.Chain("chainsim71").state())

    def test_diagnostics_are_those_of_the_state(self):
        chain = stepped("chainsim71", 300)
        d = chain.diagnostics()
        self.assertEqual(list(d), ["X", "P", "E_hop", "E_site", "E_coup", "E_osc", "E",
                                   "peak_site", "peak_probability", "width",
                                   "start_probability", "msd"])
        p = chain.probability
        self.assertEqual(d["peak_site"], int(np.argmax(p)))
        self.assertEqual(d["peak_probability"], p.max())
        n = np.arange(p.size)
        mean = np.sum(n * p) / np.sum(p)
        self.assertAlmostEqual(d["width"], float(np.sqrt(np.sum(n * n * p) / np.sum(p) - mean**2)),
                               places=9)
        self.assertTrue(np.isnan(d["start_probability"]))
        self.assertAlmostEqual(d["X"], float(np.sum(np.arange(1, p.size + 1) * p)), places=9)
        self.assertAlmostEqual(d["P"], float(np.sum(p) ** 2 / np.sum(p**2)), places=9)
        # From the centre of the chain's initial state, the flat start's middle.
        self.assertAlmostEqual(d["msd"], float(np.sum((n - 35.0) ** 2 * p)), places=5)
        # Without damping the energy is conserved.
        conservative = chainsim.Chain("chainsim71", wPrime=0.0)
        before = conservative.diagnostics()["E"]
        conservative.step(500)
        self.assertAlmostEqual(conservative.diagnostics()["E"], before, places=6)


class FaultTest(unittest.TestCase):
    # V grows by orders of magnitude a step and overflows within a few.
    BLOWS_UP = {"wPrime": -1e10}

    def test_a_fault_names_itself_and_leaves_the_chain_at_the_step_before(self):
        chain = chainsim.Chain("chainsim71", **self.BLOWS_UP)
        with self.assertRaises(FloatingPointError) as raised:
            chain.step(1000)
        error = raised.exception
        self.assertEqual(error.fault, "overflow")
        self.assertIn("overflow at t = ", str(error))
        made = chain.steps
        self.assertLess(made, 1000)
        self.assertGreater(error.t, chain.t)
        before = stepped("chainsim71", made, **self.BLOWS_UP)
        assert_same_bits(self, chain.state(), before.state(), "state")
        self.assertEqual(chain.t, before.t)
        assert_same_bits(self, chain.probability, before.probability, "probability")
        self.assertTrue(np.all(np.isfinite(chain.state())))
        # Going on meets the same fault at the same step.
        with self.assertRaises(FloatingPointError) as again:
            chain.step()
        self.assertEqual((again.exception.t, chain.steps), (error.t, made))

    def test_a_run_with_a_fault_raises_with_the_refreshes_before_it(self):
        with self.assertRaises(FloatingPointError) as raised:
            chainsim.run("chainsim71", refreshEvery=1, **self.BLOWS_UP)
        self.assertIn("overflow", str(raised.exception))
        self.assertEqual(raised.exception.fault, "overflow")
        result = raised.exception.result
        self.assertGreater(raised.exception.t, result.t[-1])
        self.assertEqual(result.end, "failed")
        self.assertEqual(result.error, str(raised.exception))
        self.assertGreater(result.step.size, 0)
        assert_same_bits(
            self,
            result.final_state,
            stepped("chainsim71", result.steps, **self.BLOWS_UP).state(),
            "final state",
        )


def interrupt_after(seconds):
    """Sends SIGINT to this process after a while, from another thread."""
    timer = threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


class InterruptTest(unittest.TestCase):
    LONG = 20_000_000  # steps: more than a minute

    def test_ctrl_c_during_step_raises_with_the_chain_at_a_whole_step(self):
        chain = chainsim.Chain("chainsim71")
        timer = interrupt_after(0.3)
        with self.assertRaises(KeyboardInterrupt):
            chain.step(self.LONG)
        timer.join()
        self.assertGreater(chain.steps, 0)
        self.assertLess(chain.steps, self.LONG, "the steps ran to their end")
        self.assertEqual(chain.steps % chain.parameters["refreshEvery"], 0)
        same = stepped("chainsim71", chain.steps)
        assert_same_bits(self, chain.state(), same.state(), "state")
        self.assertEqual(chain.t, same.t)
        chain.step(3)  # and it goes on
        self.assertEqual(chain.steps % 100, 3)

    def test_ctrl_c_during_a_run_raises(self):
        timer = interrupt_after(0.3)
        with self.assertRaises(KeyboardInterrupt):
            chainsim.run("chainsim101", Max_t=1_000_000)
        timer.join()


class RunTest(unittest.TestCase):
    def test_every_keeps_one_refresh_in_every_and_the_last(self):
        whole = chainsim.run("chainsim71", steps=1350, fields="all")
        for every in (2, 3, 13):
            with self.subTest(every=every):
                result = chainsim.run("chainsim71", steps=1350, every=every, fields="all")
                rows = list(range(0, whole.step.size, every))
                if rows[-1] != whole.step.size - 1:
                    rows.append(whole.step.size - 1)
                for name in ("step", "t", "norm", "probability") + COMPONENTS:
                    assert_same_bits(self, getattr(result, name), getattr(whole, name)[rows], name)

    def test_on_refresh_sees_each_kept_refresh_as_its_row(self):
        seen = []

        def note(chain):
            seen.append((chain.steps, chain.t, chain.norm, chain.state(), chain.probability.copy()))

        result = chainsim.run("chainsim71", steps=900, every=2, fields="all", on_refresh=note)
        # Refreshes after steps 0, 200, 300, ..., 800: every second one is kept
        # (0, 300, 500, 700), and the last one.
        self.assertEqual(len(seen), 4)
        for row, (steps, t, norm, state, probability) in enumerate(seen):
            self.assertEqual(steps, result.step[row] + 1)
            self.assertEqual((t, norm), (result.t[row], result.norm[row]))
            assert_same_bits(self, probability, result.probability[row], "probability")
            for c, name in enumerate(COMPONENTS):
                assert_same_bits(self, state[c::4], getattr(result, name)[row], name)
        self.assertEqual(result.re.shape, (5, 71))
        self.assertEqual(result.step[-1], 800)
        self.assertIsNone(chainsim.run("chainsim71", steps=10).re)

    def test_on_refresh_returning_false_stops_the_run_there(self):
        result = chainsim.run("chainsim71", on_refresh=lambda chain: chain.steps < 500)
        self.assertEqual(result.end, "stopped")
        self.assertEqual((result.steps, result.step[-1]), (501, 500))
        assert_same_bits(self, result.final_state, stepped("chainsim71", 501).state(), "state")
        # None carries on.
        carries_on = chainsim.run("chainsim71", steps=450, on_refresh=lambda chain: None)
        self.assertEqual(carries_on.steps, 450)

    def test_on_refresh_errors_end_the_run_and_are_raised(self):
        def fails(chain):
            raise ZeroDivisionError("from on_refresh")

        with self.assertRaisesRegex(ZeroDivisionError, "from on_refresh"):
            chainsim.run("chainsim71", on_refresh=fails)

    def test_on_refresh_gets_a_snapshot_a_script_can_keep(self):
        # Each call gets a chain of its own at that refresh,
        # not the one live chain that ends showing the last state.
        kept = []
        result = chainsim.run("chainsim71", steps=900, fields="all", on_refresh=kept.append)
        self.assertEqual(len(kept), result.step.size)
        for row, chain in enumerate(kept):
            self.assertEqual(chain.last_step, result.step[row])  # the counts agree
            self.assertEqual(chain.steps, result.step[row] + 1)
            self.assertEqual(chain.t, result.t[row])
            assert_same_bits(self, chain.probability, result.probability[row], "probability")
            assert_same_bits(self, chain.displacement, result.displacement[row], "u")
        # Stepping a snapshot leaves the run alone, and goes on in its bits.
        stepped_on = []
        whole = chainsim.run("chainsim71", steps=900)

        def step_it(chain):
            chain.step(5)
            stepped_on.append(chain.state())

        alongside = chainsim.run("chainsim71", steps=900, on_refresh=step_it)
        assert_same_bits(self, alongside.final_state, whole.final_state, "the run")
        assert_same_bits(self, stepped_on[0], stepped("chainsim71", 6).state(), "a snapshot")

    def test_a_chain_goes_on_from_another_with_its_time_and_steps(self):
        for precision in ("exact", "double"):
            with self.subTest(precision=precision):
                a = chainsim.Chain("chainsim101", precision=precision, initial="site:50")
                a.step(500)
                b = chainsim.Chain("chainsim101", precision=precision, initial=a)
                self.assertEqual((b.t, b.steps), (a.t, a.steps))
                self.assertEqual(b.parameters["initial"], "site:50")
                a.step(300)
                b.step(300)
                self.assertEqual((b.t, b.steps), (a.t, a.steps))
                assert_same_bits(self, b.state(), a.state(), "state")
        # A run goes on from a chain as --resume goes on: the same refreshes.
        whole = chainsim.run("chainsim71", steps=900)
        first = chainsim.Chain("chainsim71")
        first.step(400)
        rest = chainsim.run("chainsim71", steps=900, initial=first)
        self.assertEqual(rest.steps, 900)
        assert_same_bits(self, rest.final_state, whole.final_state, "final state")
        assert_same_bits(self, rest.t, whole.t[-rest.t.size:], "t")
        self.assertEqual(list(rest.step), list(whole.step[-rest.step.size:]))


class ThreadsTest(unittest.TestCase):
    def test_other_threads_run_python_while_a_chain_steps(self):
        chain = chainsim.Chain("chainsim71")
        stop = threading.Event()
        works = {
            "step": lambda: chain.step(250_000),  # about a second, more on a busy machine
            "run": lambda: chainsim.run("chainsim71", on_refresh=lambda c: not stop.is_set()),
        }
        for name, work in works.items():
            with self.subTest(name):
                stop.clear()
                thread = threading.Thread(target=work)
                thread.start()
                time.sleep(0.1)  # lets the thread take the GIL and start stepping
                # Had it kept the GIL, this thread would only get on after its end.
                self.assertTrue(thread.is_alive())
                stop.set()
                thread.join()

    def test_two_chains_on_two_threads_give_the_bits_of_one_after_the_other(self):
        def by_hand():
            return stepped("chainsim101", 3000, wPrime=0.1).state()

        def whole_run():
            result = chainsim.run("chainsim71", steps=6000, fields="all")
            rows = [result.final_state, result.probability.ravel(), result.re.ravel()]
            return np.concatenate(rows)

        one_after_the_other = [by_hand(), whole_run()]
        side_by_side = [None, None]

        def keep(i, work):
            side_by_side[i] = work()

        threads = [
            threading.Thread(target=keep, args=(i, work))
            for i, work in enumerate((by_hand, whole_run))
        ]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for i in range(2):
            assert_same_bits(self, side_by_side[i], one_after_the_other[i], f"thread {i}")


if __name__ == "__main__":
    unittest.main()


class WhatTheCommandLineShowsTest(unittest.TestCase):
    """Python runs show what chainsim run shows."""

    def test_an_unstable_run_warns_and_keeps_the_warning(self):
        with self.assertWarnsRegex(RuntimeWarning, "norm fell"):
            result = chainsim.run("chainsim71", h=0.5, Max_t=500, precision="double")
        self.assertEqual(result.end, "completed")
        self.assertIn("step h is too long", result.warning)
        self.assertIsNone(chainsim.run("chainsim71", steps=100).warning)

    def test_a_run_has_the_data_files_derived_quantities(self):
        result = chainsim.run("chainsim71", steps=900, every=2, initial="site:30")
        chain = chainsim.Chain("chainsim71", initial="site:30")
        chain.step(int(result.step[-1]) + 1)
        names = ("X", "P", "E_hop", "E_site", "E_coup", "E_osc", "E",
                 "peak_site", "peak_probability", "width", "start_probability", "msd")
        self.assertEqual(result.start_probability[0], result.probability[0][30])
        self.assertAlmostEqual(result.msd[0],
                               float(np.sum((np.arange(71) - 30.0) ** 2 * result.probability[0])),
                               places=12)
        self.assertEqual(result.peak_probability[0], result.probability[0].max())
        for name in names:
            values = getattr(result, name)
            self.assertEqual(values.shape, result.t.shape, name)
            self.assertEqual(values[-1], chain.diagnostics()[name], name)

    def test_diffusion_is_half_the_slope_of_msd_over_the_second_half(self):
        result = chainsim.run("chainsim71", precision="double", temperature=1.0, seed=3,
                              initial="site:35", Max_t=60)
        half = result.t >= result.t[-1] / 2
        slope = np.polyfit(result.t[half], result.msd[half], 1)[0]
        self.assertGreater(slope, 0)
        self.assertAlmostEqual(result.diffusion(), slope / 2, delta=1e-9 * slope)
        few = chainsim.run("chainsim71", steps=150)
        self.assertEqual(len(few.t), 1)
        self.assertTrue(np.isnan(few.diffusion()))

    def test_parameters_are_read_only(self):
        chain = chainsim.Chain("chainsim71")
        with self.assertRaises(TypeError):
            chain.parameters["eta"] = 0.5
        with self.assertRaises(TypeError):
            chainsim.run("chainsim71", steps=1).parameters["eta"] = 0.5
        self.assertEqual(chain.parameters["eta"], 0.8)

    def test_a_number_given_as_text_is_refused(self):
        for make in (chainsim.Chain, lambda profile, **p: chainsim.run(profile, steps=0, **p)):
            with self.assertRaisesRegex(ValueError, "eta"):
                make("chainsim71", eta="1")

    def test_a_complex_state_is_refused(self):
        state = chainsim.Chain("chainsim71").state().astype(complex)
        state[0] += 0.5j
        for make in (chainsim.Chain, lambda profile, **p: chainsim.run(profile, steps=0, **p)):
            with self.assertRaisesRegex(ValueError, "complex"):
                make("chainsim71", initial=state)


class ModelAdditionsTest(unittest.TestCase):
    """Site energies, rings and a bath from Python, as the batch runner takes them."""

    def test_given_site_energies_are_the_chains_own(self):
        energies = np.linspace(-1.0, 1.0, 71)
        chain = chainsim.Chain("chainsim71", site_energies=energies)
        d = chain.diagnostics()
        self.assertAlmostEqual(d["E_site"], float(np.sum(energies * chain.probability)), places=12)
        for bad in (energies[:70], np.full(71, np.inf), "1,2"):
            with self.assertRaises(ValueError):
                chainsim.Chain("chainsim71", site_energies=bad)
        with self.assertRaisesRegex(ValueError, "disorder"):
            chainsim.Chain("chainsim71", site_energies=energies, disorder=1.0)

    def test_a_chain_and_a_run_show_the_site_energies_and_the_start_they_used(self):
        # What an exact diagonalisation of the run's Hamiltonian needs: the
        # energies its disorder drew and the state it started from.
        chain = chainsim.Chain("chainsim71", precision="double", disorder=2, seed=7)
        energies = chain.site_energies
        self.assertIsInstance(energies, np.ndarray)
        self.assertEqual(energies.shape, (71,))
        self.assertEqual(np.unique(energies).size, 71, "a draw per site")
        self.assertAlmostEqual(chain.diagnostics()["E_site"],
                               float(np.sum(energies * chain.probability)), places=12)
        other = chainsim.Chain("chainsim71", precision="double", disorder=2, seed=8)
        self.assertFalse(np.array_equal(energies, other.site_energies))
        given = np.linspace(-1.0, 1.0, 71)
        assert_same_bits(self, chainsim.Chain("chainsim71", site_energies=given).site_energies,
                         given, "given energies")

        start = chain.state()
        assert_same_bits(self, chain.initial_state, start, "initial state")
        chain.step(50)
        assert_same_bits(self, chain.initial_state, start, "initial state after steps")
        self.assertIsInstance(chain.diagnostics()["peak_site"], int)
        self.assertEqual(chain.diagnostics()["peak_site"], int(np.argmax(chain.probability)))

        result = chainsim.run("chainsim71", steps=20, precision="double", disorder=2, seed=7,
                              initial="site:30")
        assert_same_bits(self, result.site_energies, energies, "the run's energies")
        assert_same_bits(self, result.initial_state,
                         chainsim.Chain("chainsim71", initial="site:30").state(), "run's start")
        # Going on from a chain, a run and a chain keep that chain's start.
        assert_same_bits(self, chainsim.run("chainsim71", steps=60, precision="double",
                                            disorder=2, seed=7, initial=chain).initial_state,
                         start, "a continued run's start")
        assert_same_bits(self, chainsim.Chain("chainsim71", precision="double", disorder=2,
                                              seed=7, initial=chain).initial_state,
                         start, "a continued chain's start")

    def test_what_the_exact_arithmetic_does_not_run_is_refused(self):
        for params in ({"ends": "periodic"}, {"temperature": 0.1}):
            with self.assertRaisesRegex(ValueError, "double"):
                chainsim.Chain("chainsim71", **params)
            with self.assertRaisesRegex(ValueError, "double"):
                chainsim.run("chainsim71", steps=10, **params)
        chain = chainsim.Chain("chainsim71", precision="double", ends="periodic")
        self.assertEqual(chain.parameters["ends"], "periodic")

    def test_a_seed_gives_its_own_run_and_the_same_one_again(self):
        def final(seed):
            return chainsim.run(
                "chainsim71", steps=500, precision="double", temperature=0.1, seed=seed
            ).final_state

        assert_same_bits(self, final(3), final(3), "the same seed")
        self.assertFalse(np.array_equal(final(3), final(4)))

    def test_the_batch_runner_makes_the_same_bath_run(self):
        if not CHAINSIM_BIN:
            self.skipTest("no batch runner")
        # In either scheme of the bath, named as --set names it.
        for scheme in ("first-order", "second-order"):
            settings = {"temperature": 0.2, "seed": 9, "disorder": 0.5, "ends": "periodic",
                        "bathScheme": scheme}
            ours = chainsim.run("chainsim71", steps=700, precision="double", **settings)
            self.assertEqual(ours.parameters["bathScheme"], scheme)
            with tempfile.TemporaryDirectory() as folder:
                state = os.path.join(folder, "state")
                args = [CHAINSIM_BIN, "run", "chainsim71", "--precision", "double",
                        "--steps", "700"]
                for name, value in settings.items():
                    args += ["--set", f"{name}={value}"]
                subprocess.run(args + ["--state-out", state, "--quiet"], check=True)
                assert_same_bits(self, ours.final_state, read_state_file(state), scheme)
