// Feeds arbitrary text to the hex decoder and checks that encoding and
// decoding give back any text that does not end in NUL.
//
// The first byte picks the key: the program-wide key, or the next up to
// eight bytes of the input.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/des.h"
#include "common/gbk.h"

namespace {

void check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

bool isUpperHex(const QString &hex)
{
    for (QChar c : hex) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    QString key = DesKey();
    if (!input.isEmpty() && (input.at(0) & 1)) {
        const qsizetype keyLength = qMin<qsizetype>(input.size() - 1, 8);
        key = QString::fromLatin1(input.mid(1, keyLength));
        input.remove(0, 1 + keyLength);
    }

    // Whatever the text, decoding returns some text and never fails.
    const QString text = QString::fromLatin1(input);
    const QString decoded = DecryptHex(text, key);
    check(text.size() >= 16 || decoded.isEmpty());

    // Round trip: Latin-1 text and the same bytes read as GBK. Characters
    // GBK cannot hold are replaced on the way in, so the expected result is
    // the text after one pass through GBK.
    for (const QString &plain : {text, gbk::decode(input)}) {
        QString error;
        const QString hex = EncryptHex(plain, key, &error);
        const QByteArray bytes = gbk::encode(plain);
        if (!bytes.isEmpty() && bytes.back() == '\0') {
            check(hex.isEmpty() && !error.isEmpty());
            continue;
        }
        check(error.isEmpty());
        check(hex.size() == 16 * ((bytes.size() + 7) / 8));
        check(isUpperHex(hex));
        check(DecryptHex(hex, key) == gbk::decode(bytes));
        check(DecryptHex(hex.toLower(), key) == gbk::decode(bytes));
    }
    return 0;
}
