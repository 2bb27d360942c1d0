// The news text as the service (or anyone answering in its place) may send
// it, through the bounding that the news pane relies on: whatever comes in,
// what comes out keeps the bounds, and so does bounding it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "webservice/news_text.h"

namespace {

// Whether `at` lies inside a tag: text may spell out anything, harmlessly.
bool insideTag(const std::string& html, size_t at) {
    const size_t open = html.rfind('<', at);
    if (open == std::string::npos) return false;
    const size_t close = html.rfind('>', at);
    return close == std::string::npos || close < open;
}

// Whether every image source and link target in `html` lies in the
// resource folder (or is an anchor in the page): the bounding writes both
// as NAME="value".
bool namesOnlyResources(const std::string& html) {
    for (const char* attribute : {" SRC=\"", " HREF=\""}) {
        const std::string key(attribute);
        for (size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1)) {
            if (!insideTag(html, at)) continue;
            const size_t value = at + key.size();
            const bool inFolder = html.compare(value, 13, WebService::kNewsResourceFolder) == 0;
            const bool anchor = key == " HREF=\"" && html.compare(value, 1, "#") == 0;
            if (!inFolder && !anchor) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string news(reinterpret_cast<const char*>(data), size);
    const std::string shown = WebService::boundNewsText(news);
    if (shown.size() > WebService::kNewsMaxBytes) std::abort();
    if (!namesOnlyResources(shown)) std::abort();
    // Bounding what was already bounded need not give the same text: a tag
    // cut off by a dropped one can surface as text and be dropped the second
    // time. What matters to the pane is that both passes keep the bounds.
    const std::string again = WebService::boundNewsText(shown);
    if (again.size() > WebService::kNewsMaxBytes || !namesOnlyResources(again)) std::abort();
    return 0;
}
