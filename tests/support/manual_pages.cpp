/*
 * Checks the Markdown pages of a manual for local links that do not resolve. ProseOf blanks fenced
 * blocks, and both LocalLinks and AnchorsOf read only that prose, so a link or heading inside a
 * code example is never counted. UnresolvedLinks combines them: each local link's file must exist
 * beside the page, and its anchor, if it has one, must be one that HeadingAnchor forms from a
 * heading of the page it names. LinkedFiles gives the same links as one sorted set of normalised
 * paths.
 */
#include "tests/support/manual_pages.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

struct Link {
  std::string file;    // empty: the page itself
  std::string anchor;  // empty: none
};

/// Every `[text](target)` and `![alt](target)` of a page's prose that
/// points at a file of the manual rather than at the web.
std::vector<Link> LocalLinks(const std::string& page) {
  // The pattern matches "](" followed by a target with no ")" and no whitespace, then ")"; so
  // links and pictures both match, and a target containing a blank or a parenthesis is not taken.
  static const std::regex link(R"(\]\(([^)\s]+)\))");
  const std::string prose = ProseOf(page);
  std::vector<Link> links;
  for (std::sregex_iterator it(prose.begin(), prose.end(), link), end; it != end; ++it) {
    const std::string target = (*it)[1];
    if (target.find("://") != std::string::npos || target.starts_with("mailto:")) continue;
    // "page.md#part" gives file "page.md" and anchor "part"; "#part" gives an empty file, which
    // UnresolvedLinks reads as the page itself; with no "#", substr(0, npos) keeps the whole
    // target and the anchor is empty.
    const size_t hash = target.find('#');
    links.push_back(
        {target.substr(0, hash), hash == std::string::npos ? "" : target.substr(hash + 1)});
  }
  return links;
}

}  // namespace

std::vector<fs::path> ManualPages(const fs::path& folder) {
  std::vector<fs::path> pages;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

std::string ProseOf(const std::string& page) {
  std::istringstream in(page);
  std::string prose;
  bool fenced = false;
  for (std::string line; std::getline(in, line);) {
    // A fence line toggles the state and is blanked itself, as is every line inside; each line
    // still adds "\n", so lines keep their count and order.
    const bool fence = line.starts_with("```");
    if (fence) fenced = !fenced;
    prose += (fence || fenced ? "" : line) + "\n";
  }
  return prose;
}

std::string HeadingAnchor(const std::string& heading) {
  std::string anchor;
  for (const char c : heading) {
    const auto byte = static_cast<unsigned char>(c);
    // For "Watching a run: `chainsim view`", letters are lowered, each blank becomes "-", and ":"
    // and "`" are dropped, giving "watching-a-run-chainsim-view"; bytes of 0x80 and above pass
    // unchanged, so non-ASCII letters are not lowered.
    if (std::isalnum(byte)) {
      anchor += static_cast<char>(std::tolower(byte));
    } else if (c == ' ' || c == '-') {
      anchor += '-';
    } else if (c == '_' || byte >= 0x80) {
      anchor += c;  // kept as they are, letters of other scripts too
    }
  }
  return anchor;
}

std::vector<std::string> AnchorsOf(const std::string& page) {
  // Matches one to six "#" then at least one blank; the lazy group together with " *$" leaves
  // trailing blanks out of the heading text.
  static const std::regex heading(R"(^#{1,6} +(.*?) *$)");
  std::istringstream in(ProseOf(page));
  std::vector<std::string> anchors;
  std::smatch match;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, match, heading)) anchors.push_back(HeadingAnchor(match[1]));
  }
  return anchors;
}

std::vector<std::string> UnresolvedLinks(const fs::path& page) {
  const std::string text = ReadFile(page.string());
  std::vector<std::string> unresolved;
  for (const Link& link : LocalLinks(text)) {
    const std::string shown = link.file + (link.anchor.empty() ? "" : "#" + link.anchor) +
                              " (from " + page.filename().string() + ")";
    // An empty file part means the anchor is looked up in this same page.
    const fs::path target = link.file.empty() ? page : page.parent_path() / link.file;
    if (!fs::is_regular_file(target)) {
      unresolved.push_back(shown);
      continue;
    }
    if (link.anchor.empty()) continue;
    // The target page is read and parsed again for every anchored link to it.
    const std::vector<std::string> anchors = AnchorsOf(ReadFile(target.string()));
    if (std::find(anchors.begin(), anchors.end(), link.anchor) == anchors.end()) {
      unresolved.push_back(shown);
    }
  }
  return unresolved;
}

std::vector<fs::path> LinkedFiles(const fs::path& page) {
  std::set<fs::path> files;
  for (const Link& link : LocalLinks(ReadFile(page.string()))) {
    // lexically_normal turns "./a.png" and "a.png" into one path, so the set holds each file once
    // and in sorted order.
    if (!link.file.empty()) files.insert((page.parent_path() / link.file).lexically_normal());
  }
  return {files.begin(), files.end()};
}
