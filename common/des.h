#pragma once
// DES text encoding.
//
// Credentials and free texts that leave the client travel as DES cipher text
// written in hexadecimal: the text is converted to GBK, padded with NUL bytes
// to a multiple of eight, encrypted block by block with DES in ECB mode and
// written as two upper-case hex digits per cipher byte. The servers use the
// same key and the same form, so every detail here is part of the wire and
// file formats; the encoding has no random part (the same text and key always
// give the same hex text).
//
// Keys: a key is taken as its GBK bytes, padded with NUL bytes to eight and
// cut after the eighth byte; as in the standard, the lowest bit of each key
// byte is ignored. The program-wide key is DesKey().
//
// Errors: the only text that cannot be encoded is one whose GBK form ends in
// a NUL byte (the padding would swallow it). EncryptHex and DesEncryptText
// then return an empty result and, when `error` is given, store
// DesNulError in it (and clear it on success). Without `error` the refusal
// is reported as a warning that names neither the text nor the key.
// Decoding never fails: input that is not hex or not cipher text of the key
// decodes to some (usually unreadable) text.
//
// All functions are reentrant and may be called from any thread. The only
// shared state is the program-wide key, which is set during start-up.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>

// The error text of a text that ends in NUL.
inline constexpr auto DesNulError = "Error: the last char is NULL char.";

// The key used when no other key is configured.
inline constexpr auto DefaultDesKey = "velmora";

// The program-wide key ("deskey" of "config.properties"; DefaultDesKey when
// not set). Never log or show it.
QString DesKey();
// Sets the program-wide key; an empty key restores DefaultDesKey.
void SetDesKey(const QString &key);

// Hex form of DesEncryptText(text, key): upper case, 16 digits per block.
// An empty text gives an empty result.
QString EncryptHex(const QString &text, const QString &key = DesKey(), QString *error = nullptr);

// Decodes a hex text made by EncryptHex. The text is read two characters at
// a time (an odd last character is ignored); in each pair the characters
// 0-9, A-F and a-f are taken as hex digits and any other is skipped, so
// "1G" and "G1" both stand for 0x01 and "ZZ" for 0x00. The bytes are then
// decrypted by DesDecryptText (a last part shorter than a block is ignored).
QString DecryptHex(const QString &hex, const QString &key = DesKey());

// The raw cipher bytes of the text's GBK form (a multiple of eight bytes).
QByteArray DesEncryptText(const QString &text, const QString &key = DesKey(),
                          QString *error = nullptr);

// Decrypts every whole 8-byte block of `cipher`, drops the NUL bytes at the
// end of the result and decodes it from GBK.
QString DesDecryptText(const QByteArray &cipher, const QString &key = DesKey());

// The inner operations. A 64-bit block or key is held in a quint64 whose
// most significant bit is bit 1 of the standard (the top bit of the first
// byte); round keys hold their 48 bits in the low bits.
using DesRoundKeys = std::array<quint64, 16>;

enum class DesDirection { Encrypt, Decrypt };

// The sixteen round keys of a key given as bytes (padded with NUL bytes to
// eight and cut after the eighth).
DesRoundKeys DesKeySchedule(const QByteArray &key);
DesRoundKeys DesKeySchedule(quint64 key);

// Encrypts or decrypts one block.
quint64 DesBlock(quint64 block, const DesRoundKeys &roundKeys, DesDirection direction);
