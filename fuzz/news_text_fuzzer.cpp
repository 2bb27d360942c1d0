// The news text as the service (or anyone answering in its place) may send
// it, through the bounding that the news pane relies on: whatever comes in,
// the bounding neither crashes nor reads out of bounds (the sanitizers watch),
// and what comes out keeps the size bound, also when bounded again. Which
// images and links survive is checked by the news text tests, which know
// where each attribute stands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "webservice/news_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string news(reinterpret_cast<const char*>(data), size);
    const std::string shown = WebService::boundNewsText(news);
    if (shown.size() > WebService::kNewsMaxBytes) std::abort();
    // Bounding what was already bounded need not give the same text: a tag
    // cut off by a dropped one can surface as text and go the second time.
    if (WebService::boundNewsText(shown).size() > WebService::kNewsMaxBytes) std::abort();
    return 0;
}
