// The one selection-text grammar (hostcore), with the limits the server
// reads GetProjeto's manager and client arguments under.
#include "selectiontext.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) noexcept
{
    try {
        // Both the UTF-8 reading and the raw UTF-16 one, so lone surrogates
        // and NULs reach the parser too.
        const QString texts[] = {
            QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)),
            QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)),
        };
        for (const QString &text : texts) {
            QStringList keys;
            QString error;
            const SelectionText::Limits limits { 50, 12 };
            if (!SelectionText::parse(text, limits, &keys, &error)) {
                if (error.isEmpty())
                    std::abort(); // a refusal always says why
                continue;
            }
            if (keys.isEmpty() != text.isEmpty() || keys.size() > limits.maxKeys
                || keys.removeDuplicates() != 0)
                std::abort();
            // What was accepted reads back to the same keys.
            QStringList again;
            if (!SelectionText::parse(SelectionText::compose(keys), limits, &again, &error)
                || again != keys)
                std::abort();
        }
    } catch (...) {
        std::abort();
    }
    return 0;
}
