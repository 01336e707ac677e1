/*
 * Implements DES over bit-permutation tables and builds text encryption on top of it. permute
 * reorders bits by a table; DesKeySchedule applies PC1, rotates the two 28-bit halves per round
 * and applies PC2 to make sixteen round keys; DesBlock runs the sixteen Feistel rounds, taking the
 * keys in reverse order to decrypt. The text functions GBK-encode, NUL-pad, process each 8-byte
 * block independently as a big-endian quint64 and hex-wrap the result. The program-wide key is one
 * mutex-guarded string.
 */
#include "common/des.h"

#include "common/gbk.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>

#include <cstdint>

namespace {

// Tables of FIPS 46. Entries are 1-based bit positions counted from the most
// significant bit of the input.
constexpr std::array<quint8, 64> kInitialPermutation = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

// The inverse of kInitialPermutation, so a block that skipped the rounds would come back
// unchanged.
constexpr std::array<quint8, 64> kFinalPermutation = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25,
};

// Widens the 32-bit half to 48 bits by repeating the edge bits of each 4-bit group, matching the
// round key width.
constexpr std::array<quint8, 48> kExpansion = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,
    8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1,
};

constexpr std::array<quint8, 32> kPermutation = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

// No entry is a multiple of 8, so the last bit of each key byte never reaches the round keys.
constexpr std::array<quint8, 56> kPermutedChoice1 = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

// Picks 48 of the 56 C and D bits for each round key.
constexpr std::array<quint8, 48> kPermutedChoice2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

// The counts add up to 28, so after the sixteenth round C and D are back at their starting values.
constexpr std::array<quint8, 16> kRotations = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S-boxes in the standard's layout: four rows of sixteen columns each.
constexpr quint8 kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// Builds an output of N bits, most significant first: output bit i is input
// bit table[i] of an input that is inputWidth bits wide.
template <std::size_t N>
constexpr quint64 permute(quint64 input, int inputWidth, const std::array<quint8, N> &table)
{
    quint64 out = 0;
    // Example: a table of {2, 1} with a 2-bit input 0b10 reads bit 2 (0), then bit 1 (1), giving
    // 0b01.
    for (quint8 position : table)
        out = (out << 1) | ((input >> (inputWidth - position)) & 1u);
    return out;
}

constexpr quint32 roundFunction(quint32 right, quint64 roundKey)
{
    const quint64 mixed = permute(right, 32, kExpansion) ^ roundKey;
    quint32 substituted = 0;
    for (int box = 0; box < 8; ++box) {
        // Box 0 takes the top six bits of the 48 (shift 42), box 7 the lowest six (shift 0).
        const unsigned six = unsigned(mixed >> (42 - 6 * box)) & 0x3Fu;
        // Row from the outer two bits, column from the middle four. Example: six 0b100101 gives
        // row 3 and column 2, so entry 3*16+2 = 50.
        const unsigned row = ((six & 0x20u) >> 4) | (six & 0x01u);
        const unsigned column = (six >> 1) & 0x0Fu;
        substituted = (substituted << 4) | kSBoxes[box][row * 16 + column];
    }
    return quint32(permute(substituted, 32, kPermutation));
}

constexpr quint32 rotate28(quint32 half, int by)
{
    // The mask drops the bits shifted past bit 27, so the value stays 28 bits wide.
    return ((half << by) | (half >> (28 - by))) & 0x0FFFFFFFu;
}

quint64 keyBits(const QByteArray &key)
{
    // Zero-initialized, so a key shorter than eight bytes is padded with zeros; bytes after the
    // eighth are ignored. Example: bytes 01 02 give 0x0102000000000000.
    unsigned char bytes[8] = {};
    const qsizetype n = qMin<qsizetype>(key.size(), 8);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(key.at(i));
    return qFromBigEndian<quint64>(bytes);
}

DesRoundKeys roundKeysFor(const QString &key)
{
    // The schedule is recomputed on every text call; nothing is cached between keys.
    return DesKeySchedule(gbk::encode(key));
}

// Guards configuredKey, because DesKey may be read on any thread while SetDesKey writes it.
QMutex keyMutex;
QString configuredKey; // empty: the built-in default

// Returns -1 for a character that is not a hex digit, which DecryptHex then skips.
int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

} // namespace

QString DesKey()
{
    QMutexLocker lock(&keyMutex);
    return configuredKey.isEmpty() ? QString::fromLatin1(DefaultDesKey) : configuredKey;
}

void SetDesKey(const QString &key)
{
    QMutexLocker lock(&keyMutex);
    configuredKey = key;
}

DesRoundKeys DesKeySchedule(quint64 key)
{
    DesRoundKeys roundKeys{};
    const quint64 chosen = permute(key, 64, kPermutedChoice1);
    // The top 28 of the 56 chosen bits form C, the low 28 form D.
    quint32 c = quint32(chosen >> 28) & 0x0FFFFFFFu;
    quint32 d = quint32(chosen) & 0x0FFFFFFFu;
    for (std::size_t round = 0; round < roundKeys.size(); ++round) {
        c = rotate28(c, kRotations[round]);
        d = rotate28(d, kRotations[round]);
        roundKeys[round] = permute((quint64(c) << 28) | d, 56, kPermutedChoice2);
    }
    return roundKeys;
}

DesRoundKeys DesKeySchedule(const QByteArray &key)
{
    return DesKeySchedule(keyBits(key));
}

quint64 DesBlock(quint64 block, const DesRoundKeys &roundKeys, DesDirection direction)
{
    const quint64 permuted = permute(block, 64, kInitialPermutation);
    quint32 left = quint32(permuted >> 32);
    quint32 right = quint32(permuted);
    for (int round = 0; round < 16; ++round) {
        const quint64 roundKey =
            roundKeys[direction == DesDirection::Encrypt ? round : 15 - round];
        const quint32 next = left ^ roundFunction(right, roundKey);
        left = right;
        right = next;
    }
    // The halves are swapped once more before the final permutation.
    return permute((quint64(right) << 32) | left, 64, kFinalPermutation);
}

QByteArray DesEncryptText(const QString &text, const QString &key, QString *error)
{
    QByteArray plain = gbk::encode(text);
    // Refused before padding, because DesDecryptText strips every trailing NUL and would lose this
    // one. The check comes before the empty case, so the error is set only for this case.
    if (!plain.isEmpty() && plain.back() == '\0') {
        if (error)
            *error = QString::fromLatin1(DesNulError);
        else
            qWarning("DES: %s", DesNulError);
        return {};
    }
    if (error)
        error->clear();
    // An empty text clears the error and gives an empty result, with no block encrypted.
    if (plain.isEmpty())
        return {};

    // Example: 10 GBK bytes leave a remainder of 2, so 6 NUL bytes are added and two blocks are
    // encrypted.
    if (const qsizetype rest = plain.size() % 8)
        plain.append(8 - rest, '\0');

    const DesRoundKeys roundKeys = roundKeysFor(key);
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    for (qsizetype at = 0; at < plain.size(); at += 8) {
        // Big-endian reading makes the first byte hold bits 1 to 8 of the block, as the standard
        // numbers them.
        const quint64 block = qFromBigEndian<quint64>(plain.constData() + at);
        qToBigEndian(DesBlock(block, roundKeys, DesDirection::Encrypt), cipher.data() + at);
    }
    return cipher;
}

QString DesDecryptText(const QByteArray &cipher, const QString &key)
{
    // Only whole blocks are used: 20 bytes decrypt 16 and ignore the last 4, and fewer than 8 give
    // an empty text.
    const qsizetype whole = cipher.size() - cipher.size() % 8;
    if (whole <= 0)
        return {};

    const DesRoundKeys roundKeys = roundKeysFor(key);
    QByteArray plain(whole, Qt::Uninitialized);
    for (qsizetype at = 0; at < whole; at += 8) {
        const quint64 block = qFromBigEndian<quint64>(cipher.constData() + at);
        qToBigEndian(DesBlock(block, roundKeys, DesDirection::Decrypt), plain.data() + at);
    }
    qsizetype length = plain.size();
    // Removes the padding together with any other trailing NULs; encryption refuses texts that end
    // in NUL, so none of the text's own bytes are lost.
    while (length > 0 && plain.at(length - 1) == '\0')
        --length;
    plain.truncate(length);
    return gbk::decode(plain);
}

QString EncryptHex(const QString &text, const QString &key, QString *error)
{
    return QString::fromLatin1(DesEncryptText(text, key, error).toHex().toUpper());
}

QString DecryptHex(const QString &hex, const QString &key)
{
    // An odd last character has no pair and is dropped. Example: "1G" reads the 1 and skips the G,
    // giving byte 0x01.
    const qsizetype pairs = hex.size() / 2;
    QByteArray bytes(pairs, '\0');
    for (qsizetype i = 0; i < pairs; ++i) {
        int value = 0;
        for (qsizetype j = 2 * i; j < 2 * i + 2; ++j) {
            const int digit = hexDigit(hex.at(j).unicode());
            if (digit >= 0)
                value = value * 16 + digit;
        }
        bytes[i] = char(value);
    }
    return DesDecryptText(bytes, key);
}
