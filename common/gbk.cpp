#include "common/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace gbk {

QByteArray encode(const QString &text)
{
    if (text.isEmpty())
        return {};
    QStringEncoder enc("GBK", QStringConverter::Flag::Stateless);
    QByteArray out = enc.encode(text);
    return out;
}

QString decode(const char *data, qsizetype size)
{
    if (size <= 0)
        return {};
    QStringDecoder dec("GBK");
    QString out = dec.decode(QByteArrayView(data, size));
    // Only a text ending in a byte above 0x7F can leave a lead byte without
    // its second byte. Feeding a line feed then makes the decoder finish it
    // (as U+FFFD) instead of dropping it; the line feed itself is not kept.
    if (uchar(data[size - 1]) >= 0x80) {
        QString tail = dec.decode(QByteArrayView("\n", 1));
        tail.chop(1);
        out += tail;
    }
    return out;
}

QString decode(const QByteArray &bytes)
{
    return decode(bytes.constData(), bytes.size());
}

QString decodeFile(const QByteArray &bytes)
{
    static constexpr QByteArrayView bom("\xEF\xBB\xBF");
    if (bytes.startsWith(bom))
        return QString::fromUtf8(QByteArrayView(bytes).sliced(bom.size()));
    return decode(bytes);
}

qsizetype byteLength(const QString &text)
{
    return encode(text).size();
}

QString truncateToBytes(const QString &text, qsizetype maxBytes)
{
    if (maxBytes <= 0)
        return {};
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype len = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const qsizetype bytes = encode(text.mid(i, len)).size();
        if (used + bytes > maxBytes)
            break;
        used += bytes;
        i += len;
    }
    return text.left(i);
}

} // namespace gbk
