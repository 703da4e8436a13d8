/*
 * Reads the validity period and public key out of a certificate, and converts between the forms in
 * which that key's SHA-256 is written. PEM text becomes DER bytes, and the DER is walked element
 * by element, each step taking one element off the front of a view, so fields must be taken in the
 * order the certificate holds them. A step that cannot be read ends in nullopt, which passes up to
 * the caller. The digest is kept as lower-case hexadecimal; the fingerprint and the pin are made
 * from that and read back to it. No state is shared between calls.
 */
#include "modules/server_certificate.h"

#include "common/ascii_case.h"
#include "common/visible_text.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdio>

namespace url_requests {

namespace {

using std::chrono::sys_seconds;

// One DER element: its tag, its content and the whole element, header included.
struct Element {
    unsigned char tag = 0;
    // Both views point into the bytes the caller passed in, so an Element must not outlive them.
    std::string_view content;
    std::string_view whole;
};

constexpr unsigned char sequence_tag = 0x30;
constexpr unsigned char integer_tag = 0x02;
constexpr unsigned char version_tag = 0xA0; // [0] EXPLICIT
constexpr unsigned char utc_time_tag = 0x17;
constexpr unsigned char generalized_time_tag = 0x18;

// The next element of rest, taken off its front; nothing when rest does not hold a whole one.
std::optional<Element> take_element(std::string_view& rest)
{
    // The tag and the first length byte are read unconditionally below, so two bytes must be
    // there.
    if (rest.size() < 2)
        return std::nullopt;
    const auto tag = static_cast<unsigned char>(rest[0]);
    const auto first = static_cast<unsigned char>(rest[1]);
    std::size_t header = 2;
    std::size_t length = first;
    // With the high bit set, the low seven bits count the length bytes that follow. For 30 82 01
    // 0A that is 2 bytes, giving length 0x010A = 266 and header 4, so the whole element takes 270
    // bytes.
    if (first & 0x80) {
        const std::size_t octets = first & 0x7f;
        // A certificate is far shorter than four gigabytes; the indefinite form is not DER.
        if (octets == 0 || octets > 4 || rest.size() < 2 + octets)
            return std::nullopt;
        length = 0;
        for (std::size_t index = 0; index < octets; ++index)
            length = (length << 8) | static_cast<unsigned char>(rest[2 + index]);
        header += octets;
    }
    // The header is known to fit by now, so the subtraction cannot wrap; adding the claimed length
    // to header first could overflow where size_t has 32 bits.
    if (length > rest.size() - header)
        return std::nullopt;
    Element element{tag, rest.substr(header, length), rest.substr(0, header + length)};
    rest.remove_prefix(header + length);
    return element;
}

// An element with another tag is still taken off rest, so a caller cannot try a second tag at the
// same place. Optional fields need the overload without a tag.
std::optional<Element> take_element(std::string_view& rest, unsigned char tag)
{
    std::optional<Element> element = take_element(rest);
    return element && element->tag == tag ? element : std::nullopt;
}

// Reads count decimal digits from position at, with no bounds check: the caller makes sure that at
// + count lies within text. Signs and blanks are refused, as any character but 0 to 9 is.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count)
{
    int value = 0;
    for (std::size_t index = at; index < at + count; ++index) {
        if (text[index] < '0' || text[index] > '9')
            return std::nullopt;
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

// UTCTime "YYMMDDHHMMSSZ" (years 1950 to 2049) or GeneralizedTime "YYYYMMDDHHMMSSZ", the forms a
// certificate's validity takes.
std::optional<sys_seconds> time_of(const Element& element)
{
    const std::string_view text = element.content;
    // The tag decides the year's width, and what follows is 11 characters in both forms: ten
    // digits and the Z. The text must therefore be exactly 13 or 15 long, which also keeps the
    // digits calls within it.
    const std::size_t year_digits = element.tag == utc_time_tag ? 2 : element.tag == generalized_time_tag ? 4 : 0;
    if (year_digits == 0 || text.size() != year_digits + 11 || text.back() != 'Z')
        return std::nullopt;
    std::optional<int> year = digits(text, 0, year_digits);
    const std::optional<int> month = digits(text, year_digits, 2);
    const std::optional<int> day = digits(text, year_digits + 2, 2);
    const std::optional<int> hour = digits(text, year_digits + 4, 2);
    const std::optional<int> minute = digits(text, year_digits + 6, 2);
    const std::optional<int> second = digits(text, year_digits + 8, 2);
    // A second of 60, a leap second, is let through and counts as the first second of the next
    // minute in the sum below.
    if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950.
    if (year_digits == 2)
        *year += *year < 50 ? 2000 : 1900;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Month and day were only read as digits so far; this refuses month 13 or 30 February before
    // the date is turned into a day count.
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
           std::chrono::seconds(*second);
}

std::string date_text(sys_seconds moment)
{
    // Rounding down, not toward zero, keeps the time of day from going negative for moments before
    // 1970, which a two-digit year from 50 on can give.
    const auto day = std::chrono::floor<std::chrono::days>(moment);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{moment - day};
    char text[40];
    // The casts match each argument to its conversion, since the chrono types cannot be passed to
    // snprintf and the width of their counts varies by platform.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()));
    return text;
}

bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::optional<CertificateDer> read_certificate_der(std::string_view der)
{
    std::optional<Element> certificate = take_element(der, sequence_tag);
    if (!certificate)
        return std::nullopt;
    std::string_view outer = certificate->content;
    std::optional<Element> signed_part = take_element(outer, sequence_tag);
    if (!signed_part)
        return std::nullopt;
    std::string_view fields = signed_part->content;
    // The version may be left out, so the first field is taken whatever its tag. If it is the
    // version, the serial number must be the next one.
    std::optional<Element> serial = take_element(fields);
    if (serial && serial->tag == version_tag)
        serial = take_element(fields);
    if (!serial || serial->tag != integer_tag)
        return std::nullopt;
    // Algorithm, issuer and subject are taken only to step over them: the validity and the key are
    // found by their position alone.
    const std::optional<Element> algorithm = take_element(fields, sequence_tag);
    const std::optional<Element> issuer = take_element(fields, sequence_tag);
    const std::optional<Element> validity = take_element(fields, sequence_tag);
    const std::optional<Element> subject = take_element(fields, sequence_tag);
    const std::optional<Element> key = take_element(fields, sequence_tag);
    if (!algorithm || !issuer || !validity || !subject || !key)
        return std::nullopt;
    // The two times may be in different forms, so their tags are left for time_of to check.
    std::string_view period = validity->content;
    const std::optional<Element> starts = take_element(period);
    const std::optional<Element> ends = take_element(period);
    if (!starts || !ends)
        return std::nullopt;
    const std::optional<sys_seconds> not_before = time_of(*starts);
    const std::optional<sys_seconds> not_after = time_of(*ends);
    if (!not_before || !not_after)
        return std::nullopt;
    // The key is copied with its tag and length, because the pin's digest covers the whole
    // element. The copy also lets the result outlive der.
    return CertificateDer{*not_before, *not_after, std::string(key->whole)};
}

std::optional<std::string> der_of_pem(std::string_view pem)
{
    constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view end = "-----END CERTIFICATE-----";
    const std::size_t start = pem.find(begin);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t stop = pem.find(end, start + begin.size());
    if (stop == std::string_view::npos)
        return std::nullopt;
    // Line breaks and blanks are dropped first because the strict decoding below fails on any
    // character outside the base64 alphabet.
    QByteArray base64;
    for (const char c : pem.substr(start + begin.size(), stop - start - begin.size()))
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
            base64.append(c);
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded.toStdString();
}

std::optional<ServerCertificate> server_certificate(std::string_view pem, std::string subject, std::string issuer)
{
    const std::optional<std::string> der = der_of_pem(pem);
    const std::optional<CertificateDer> read = der ? read_certificate_der(*der) : std::nullopt;
    if (!read)
        return std::nullopt;
    // The digest is taken over the public key, not the whole certificate, so a renewed certificate
    // with the same key keeps its fingerprint and its pin.
    const QByteArray key(read->public_key_info.data(), static_cast<qsizetype>(read->public_key_info.size()));
    return ServerCertificate{std::move(subject), std::move(issuer), read->not_before, read->not_after,
                             QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().toStdString()};
}

std::string fingerprint_text(std::string_view key_sha256)
{
    std::string text;
    // Steps by pairs with a colon before each but the first: "ab12" gives "AB:12". Empty input
    // gives empty text.
    for (std::size_t index = 0; index < key_sha256.size(); index += 2) {
        if (index > 0)
            text += ':';
        for (const char c : key_sha256.substr(index, 2))
            text += c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

std::optional<std::string> key_sha256_of_text(std::string_view text)
{
    std::string digits;
    for (const char c : text) {
        if (c == ':' || c == ' ')
            continue;
        // A 65th digit is refused at once, so digits never grows past 64 however long the typed
        // text is. Separators are skipped wherever they stand, not only between pairs.
        if (!is_hex_digit(c) || digits.size() == 64)
            return std::nullopt;
        digits += lower_ascii(c);
    }
    return digits.size() == 64 ? std::optional<std::string>(digits) : std::nullopt;
}

// Expects the 64 digits key_sha256_of_text returns; fromHex skips characters that are not
// hexadecimal instead of reporting them. The 32 bytes become 44 base64 characters, so the pin is
// 52 long.
std::string pinned_key_of(std::string_view key_sha256)
{
    const QByteArray digest = QByteArray::fromHex(QByteArray(key_sha256.data(), static_cast<qsizetype>(key_sha256.size())));
    return "sha256//" + digest.toBase64().toStdString();
}

std::optional<std::string> key_sha256_of_pin(std::string_view pin)
{
    constexpr std::string_view prefix = "sha256//";
    if (!pin.starts_with(prefix))
        return std::nullopt;
    pin.remove_prefix(prefix.size());
    const QByteArray::FromBase64Result digest = QByteArray::fromBase64Encoding(
        QByteArray(pin.data(), static_cast<qsizetype>(pin.size())), QByteArray::AbortOnBase64DecodingErrors);
    // A SHA-256 is 32 bytes, so base64 that decodes to another length is no pin. A list of pins
    // joined by semicolons fails too, at the decoding.
    if (!digest || digest.decoded.size() != 32)
        return std::nullopt;
    return digest.decoded.toHex().toStdString();
}

std::vector<std::string> certificate_lines(const ServerCertificate& certificate)
{
    // Subject and issuer are text from outside and go through shown_text; the other lines are
    // built here from numbers and the digest.
    return {"    Subject: " + shown_text(certificate.subject), "    Issuer: " + shown_text(certificate.issuer),
            "    Valid from " + date_text(certificate.not_before) + " until " + date_text(certificate.not_after),
            "    SHA-256 of its public key: " + fingerprint_text(certificate.key_sha256)};
}

// Both ends belong to the period: a certificate is still current in the very second of not_after.
CertificateValidity validity_at(const ServerCertificate& certificate, sys_seconds now)
{
    if (now < certificate.not_before)
        return CertificateValidity::not_yet_valid;
    if (now > certificate.not_after)
        return CertificateValidity::expired;
    return CertificateValidity::current;
}

} // namespace url_requests
