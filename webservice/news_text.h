// What the news pane may be given of the news text the service sent. The
// text is HTML from outside: it must not be able to crash the pane's parser
// (which recurses once per nesting level), flood it, or make it read a file
// or fetch an address beyond the launcher's own artwork.
//
// Pure text processing; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace WebService {

constexpr size_t kNewsMaxBytes = 1024 * 1024;
constexpr int kNewsMaxDepth = 64;
// The one folder whose files the news may show (images) or link to.
extern const char* const kNewsResourceFolder;  // "launcherData/"

// The news text made safe for the pane, at most kNewsMaxBytes long:
// - what lies beyond kNewsMaxBytes is left out;
// - a tag that would nest deeper than kNewsMaxDepth is dropped, with its end
//   tag, and the text inside kept;
// - an image whose source is not a plain relative path in
//   kNewsResourceFolder is dropped, a link's target that is not one (nor an
//   anchor in the page) is dropped with the link's text kept, and every
//   other attribute that could name a resource is dropped;
// - comments, scripts and style sheets, markup that the pane would read
//   differently from this function, and a tag cut off at the end go.
// Well-formed news of ordinary size and shape comes out as it went in, tags
// with attributes written in one canonical form.
std::string boundNewsText(const std::string& html);

}  // namespace WebService
