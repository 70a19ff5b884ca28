#include "wirecodec.h"

#include <QRegularExpression>
#include <cstring>

#include <cryptopp/sha.h>
#include <cryptopp/twofish.h>

#include "codepage.h"
#include "ini.h"
#include "settingkeys.h"

namespace porvali {

// The key schedule and the first shift register depend only on the pass
// phrase, so they are made once per codec instead of once per message; the
// lines are the same as with a fresh set-up for every message.
struct WireCodec::Keyed {
  CryptoPP::Twofish::Encryption cipher;
  std::array<uint8_t, 16> firstRegister{};
};

namespace {

constexpr unsigned char kDefaultPass[28] = {0x50, 0x76, 0x07, 0x6c, 0x69, 0x1b, 0x4b, 0x6f, 0x72, 0x74,
                                            0x74, 0x69, 0x05, 0x4e, 0x75, 0x6e, 0x74, 0x69, 0x6f, 0x7f,
                                            0x03, 0x54, 0x65, 0x73, 0x73, 0x23, 0x39, 0x21};

// Runs 8-bit CFB over `data` in place.
void cfb8(const CryptoPP::Twofish::Encryption &cipher, std::array<uint8_t, 16> reg, QByteArray &data, bool encrypt) {
  uint8_t out[16];
  for (char &ch : data) {
    cipher.ProcessBlock(reg.data(), out);
    const uint8_t in = uint8_t(ch);
    const uint8_t res = in ^ out[0];
    const uint8_t cipherByte = encrypt ? res : in;
    std::memmove(reg.data(), reg.data() + 1, 15);
    reg[15] = cipherByte;
    ch = char(res);
  }
}

}  // namespace

QByteArray WireCodec::defaultPassPhrase() {
  return QByteArray(reinterpret_cast<const char *>(kDefaultPass), sizeof kDefaultPass);
}

QByteArray WireCodec::passPhraseFromSettings(const IniStore &ini, bool *isDefault) {
  const QString hex = ini.read(key::MessageSrv::PassPhraseHex);

  static const QRegularExpression hexOnly(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
  QByteArray pass = hexOnly.match(hex).hasMatch() ? QByteArray::fromHex(hex.toLatin1()) : defaultPassPhrase();
  if (isDefault) *isDefault = pass == defaultPassPhrase();
  return pass;
}

WireCodec::WireCodec(const QByteArray &passPhrase) : passPhrase_(passPhrase), keyed_(std::make_unique<Keyed>()) {
  uint8_t key[24] = {};  // SHA-1 gives 20 bytes; Twofish pads a short key with zeros
  CryptoPP::SHA1().CalculateDigest(key, reinterpret_cast<const uint8_t *>(passPhrase.constData()),
                                   size_t(passPhrase.size()));
  keyed_->cipher.SetKey(key, sizeof key);
  const uint8_t zero[16] = {};
  keyed_->cipher.ProcessBlock(zero, keyed_->firstRegister.data());
  std::fill(std::begin(key), std::end(key), 0);
}

WireCodec::WireCodec(const WireCodec &other) : WireCodec(other.passPhrase_) {}

WireCodec::~WireCodec() = default;

QByteArray WireCodec::encipher(const QByteArray &plain) const {
  QByteArray data = plain;
  cfb8(keyed_->cipher, keyed_->firstRegister, data, true);
  return data;
}

QByteArray WireCodec::decipher(const QByteArray &cipher) const {
  QByteArray data = cipher;
  cfb8(keyed_->cipher, keyed_->firstRegister, data, false);
  return data;
}

QByteArray WireCodec::encode(const QString &plain) const { return encipher(toCp1252(plain)).toBase64(); }

std::optional<QString> WireCodec::decode(const QByteArray &line) const { return decode(line, nullptr); }

std::optional<QString> WireCodec::decode(const QByteArray &line, QByteArray *sameLine) const {
  auto result = QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  // Base64 made afresh, not the line as it came: a line without padding still decodes.
  if (sameLine) *sameLine = result.decoded.toBase64();
  cfb8(keyed_->cipher, keyed_->firstRegister, result.decoded, false);
  return fromCp1252(result.decoded);
}

}  // namespace porvali
