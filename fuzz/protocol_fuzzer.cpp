// Arbitrary bytes through the wire protocol decoders: whatever decodes encodes to as many
// bytes, and decoding that encoding gives the same message again.
#include "protocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace qvx::proto;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "protocol_fuzzer: %s\n", what);
    std::abort();
}

// Rejected inputs are ignored. An accepted input must encode to exactly size bytes, so accepting
// trailing bytes fails here. The encoding must then decode, and encoding that second message must
// reproduce the first encoding byte for byte.
template <class Message> void roundTrip(const uint8_t *data, size_t size)
{
    Message first;
    Reader reader(data, size);
    if (!first.decode(reader))
        return;
    Writer encoded;
    first.encode(encoded);
    if (encoded.data().size() != size)
        fail("an accepted message encodes to another length");
    Message second;
    Reader again(encoded.data());
    if (!second.decode(again))
        fail("the encoding of a decoded message does not decode");
    Writer reencoded;
    second.encode(reencoded);
    if (reencoded.data() != encoded.data())
        fail("decode, encode, decode changed the message");
}

void header(const uint8_t *data, size_t size)
{
    // decodeHeader reads a full kHeaderSize bytes, so shorter inputs are skipped rather than read
    // past their end.
    if (size < kHeaderSize)
        return;
    Header h;
    std::string error;
    if (!decodeHeader(data, h, &error)) {
        // A rejected header must leave an explanation in error.
        if (error.empty())
            fail("a rejected header names no fault");
        return;
    }
    uint8_t encoded[kHeaderSize];
    encodeHeader(h, encoded);
    if (std::memcmp(encoded, data, kHeaderSize) != 0)
        fail("an accepted header encodes to other bytes");
    // size is at least kHeaderSize here, so the subtraction cannot wrap. The framed message is
    // checked only when the input holds the whole payload the header announces.
    if (h.length <= size - kHeaderSize) {
        const std::vector<uint8_t> payload(data + kHeaderSize, data + kHeaderSize + h.length);
        const std::vector<uint8_t> message = encodeMessage(h.type, h.id, payload);
        if (std::memcmp(message.data(), data, kHeaderSize + h.length) != 0)
            fail("a message re-encodes to other bytes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The header check sees the whole input, selector byte included, whichever body is chosen
    // below.
    header(data, size);
    if (size == 0)
        return 0;
    // The first byte picks the message body, the rest is its payload.
    const uint8_t *payload = data + 1;
    const size_t length = size - 1;
    // For example, a first byte of 23 gives 3 and decodes the rest as ModuleInfo. A result of 9
    // tries both tare messages on the same payload.
    switch (data[0] % 10) {
    case 0:
        roundTrip<ConnectRequest>(payload, length);
        break;
    case 1:
        roundTrip<CratesReply>(payload, length);
        break;
    case 2:
        roundTrip<ModulesReply>(payload, length);
        break;
    case 3:
        roundTrip<ModuleInfo>(payload, length);
        break;
    case 4: {
        roundTrip<AdcConfig>(payload, length);
        // roundTrip keeps its decoded message to itself, so the configuration is decoded again for
        // this check.
        AdcConfig config;
        Reader reader(payload, length);
        if (config.decode(reader)) {
            // The simulator checks every configuration it receives.
            Geometry geometry;
            // A result of 0 counts as accepted. The negated comparison also catches a NaN frame
            // rate.
            if (validateConfig(config, geometry) == 0 && (geometry.wordsPerFrame <= 0 || !(geometry.frameRateHz > 0.0)))
                fail("an accepted configuration has no frame");
        }
        break;
    }
    case 5:
        roundTrip<AdcConfigReply>(payload, length);
        break;
    case 6:
        roundTrip<MeasParamsRequest>(payload, length);
        break;
    case 7:
        roundTrip<MeasParamsReply>(payload, length);
        break;
    case 8:
        roundTrip<RecvRequest>(payload, length);
        break;
    default:
        roundTrip<TareRequest>(payload, length);
        roundTrip<TareReply>(payload, length);
        break;
    }
    return 0;
}
