// The decoding of a call's body into its argument list, and the session
// token check: the two parts of a request the server parses itself.
#include "arguments.h"
#include "httperror.h"
#include "tokens.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) noexcept
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        decodeArguments(bytes);
    } catch (const HttpError &) {
        // the server's 400 reply
    } catch (...) {
        std::abort(); // anything else escaping is a finding
    }
    try {
        static const TokenSigner signer("fuzz secret of sixteen+ bytes", 60, 43200);
        (void)signer.verify(bytes);
    } catch (...) {
        std::abort();
    }
    return 0;
}
