/*
 * Converts between Qt's UTF-16 strings and code page 1251 through iconv, and checks bytes for
 * valid UTF-8 or plain ASCII. Each direction uses a thread-local descriptor, opened on its first
 * use on that thread and reset before each conversion, so threads share no conversion state.
 * Decoding goes on past bad bytes and puts U+FFFD in their place, while encoding gives
 * std::nullopt as soon as any character cannot be represented.
 */
#include "TextEncoding.h"

#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <stdexcept>

namespace {

// One conversion descriptor per direction and thread, opened on first use.
class IconvHandle {
public:
    // iconv_open reports failure as (iconv_t)-1, which is turned into std::runtime_error naming
    // both encodings.
    IconvHandle(const char *to, const char *from) : Cd(iconv_open(to, from))
    {
        if (Cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~IconvHandle() { iconv_close(Cd); }
    IconvHandle(const IconvHandle &) = delete;
    IconvHandle &operator=(const IconvHandle &) = delete;

    // Calling iconv with null buffers resets the shift state, so a descriptor left mid-conversion
    // by an earlier error starts clean.
    iconv_t Get()
    {
        iconv(Cd, nullptr, nullptr, nullptr, nullptr);
        return Cd;
    }

private:
    iconv_t Cd;
};

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// Naming the byte order gives output without a byte-order mark, in the native order of QString's
// char16_t units.
constexpr const char *kUtf16 = "UTF-16LE";
#else
constexpr const char *kUtf16 = "UTF-16BE";
#endif

iconv_t Cp1251ToUtf16()
{
    thread_local IconvHandle handle(kUtf16, "CP1251");
    return handle.Get();
}

iconv_t Utf16ToCp1251()
{
    thread_local IconvHandle handle("CP1251", kUtf16);
    return handle.Get();
}

} // namespace

namespace TextEncoding {

QString DecodeCp1251(QByteArrayView bytes)
{
    // Every byte of this single-byte code page yields exactly one UTF-16 unit.
    QString result(bytes.size(), Qt::Uninitialized);
    iconv_t cd = Cp1251ToUtf16();
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char *out = reinterpret_cast<char *>(result.data());
    size_t outLeft = static_cast<size_t>(result.size()) * sizeof(char16_t);
    // Each pass converts as far as it can; on an invalid or incomplete byte it writes one U+FFFD,
    // steps over exactly one input byte and resumes, so the output never exceeds one unit per
    // input byte.
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
            break;
        // Any other error, such as a full output buffer, throws instead of being replaced.
        if (errno != EILSEQ && errno != EINVAL)
            throw std::runtime_error("code page 1251 conversion failed");
        const char16_t replacement = QChar::ReplacementCharacter;
        std::memcpy(out, &replacement, sizeof replacement);
        out += sizeof replacement;
        outLeft -= sizeof replacement;
        ++in;
        --inLeft;
    }
    // Drops the units reserved but not written; when every byte converted, outLeft is 0 and the
    // whole length is kept.
    result.truncate(result.size() - static_cast<qsizetype>(outLeft / sizeof(char16_t)));
    return result;
}

std::optional<QByteArray> EncodeCp1251(QStringView text)
{
    // One byte per UTF-16 unit is room enough, since each character the code page can hold is one
    // unit and one byte.
    QByteArray result(text.size(), Qt::Uninitialized);
    iconv_t cd = Utf16ToCp1251();
    char *in = const_cast<char *>(reinterpret_cast<const char *>(text.utf16()));
    size_t inLeft = static_cast<size_t>(text.size()) * sizeof(char16_t);
    char *out = result.data();
    size_t outLeft = static_cast<size_t>(result.size());
    // A single character without a place in the code page fails the whole text; nothing is
    // substituted.
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1))
        return std::nullopt;
    // Nothing is left pending in a stateless code page, but flush for the record.
    if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1))
        return std::nullopt;
    // Removes the reserved bytes that were left unwritten.
    result.truncate(result.size() - static_cast<qsizetype>(outLeft));
    return result;
}

bool IsValidUtf8(QByteArrayView bytes)
{
    // Stateless decoding makes each call stand alone, so a multi-byte sequence cut off at the end
    // counts as an error instead of waiting for more input.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString ignored = decoder.decode(bytes);
    return !decoder.hasError();
}

bool IsAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        // Compared as unsigned so that bytes 0x80 to 0xFF are not read as negative; an empty view
        // counts as ASCII.
        if (static_cast<unsigned char>(c) > 0x7F)
            return false;
    }
    return true;
}

} // namespace TextEncoding
