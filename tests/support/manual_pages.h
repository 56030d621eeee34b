#pragma once

#include <filesystem>
#include <string>
#include <vector>

/// The pages of the manual in `folder`: every `*.md` file, sorted by name.
std::vector<std::filesystem::path> ManualPages(const std::filesystem::path& folder);

/// A page's text with its fenced blocks blanked out, so that neither a
/// shell comment (`#!/bin/sh`) reads as a heading nor an example as a link.
std::string ProseOf(const std::string& page);

/// The anchor a heading gets on the code hosts: lower case, punctuation
/// dropped, spaces as hyphens ("Watching a run: `chainsim view`" is
/// "watching-a-run-chainsim-view").
std::string HeadingAnchor(const std::string& heading);

/// The anchors of every heading of a page.
std::vector<std::string> AnchorsOf(const std::string& page);

/// The links and pictures of `page` to files beside it that do not
/// resolve: a file that is not there, or an anchor (`page.md#part`,
/// `#part`) that no heading of the page it names has. Links to the web are
/// not followed. Each as "target (from PAGE)".
std::vector<std::string> UnresolvedLinks(const std::filesystem::path& page);

/// The files and pictures beside `page` that its links name, resolved
/// against its folder, without anchors and without repetition.
std::vector<std::filesystem::path> LinkedFiles(const std::filesystem::path& page);
