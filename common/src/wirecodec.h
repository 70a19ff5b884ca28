#pragma once
// One bus line on the wire: the message text in Windows-1252, enciphered with
// Twofish in 8-bit cipher feedback, then Base64. The key is the SHA-1 digest of
// the installation's pass phrase; every message starts from the same register,
// so equal messages give equal lines.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace CryptoPP {
class Twofish;
}

namespace porvali {

class IniStore;

class WireCodec {
 public:
  explicit WireCodec(const QByteArray &passPhrase = defaultPassPhrase());
  ~WireCodec();
  WireCodec(const WireCodec &other);
  WireCodec &operator=(const WireCodec &) = delete;

  static QByteArray defaultPassPhrase();
  // The pass phrase of [MessageSrv] PassPhraseHex, or the default when the key
  // is missing or not valid hex; `isDefault` tells which.
  static QByteArray passPhraseFromSettings(const IniStore &ini, bool *isDefault = nullptr);

  QByteArray encipher(const QByteArray &plain) const;
  QByteArray decipher(const QByteArray &cipher) const;
  // Base64 line without CR LF.
  QByteArray encode(const QString &plain) const;
  // Plain text of a line; nullopt when the line is not Base64.
  std::optional<QString> decode(const QByteArray &line) const;
  // The same, and in `sameLine` the line that encode() makes of that text
  // (without CR LF), with no second pass of the cipher: from the same first
  // register the cipher bytes encipher back to themselves, and the code page
  // turns every byte into a character and back unchanged. A server passing a
  // line on unchanged sends that.
  std::optional<QString> decode(const QByteArray &line, QByteArray *sameLine) const;

 private:
  QByteArray passPhrase_;
  struct Keyed;
  std::unique_ptr<Keyed> keyed_;
};

// Start-up warning of a program that still uses the built-in pass phrase.
inline const QString kDefaultPassPhraseWarning = QStringLiteral(
    "VAROITUS: viestiväylä käyttää oletussalasanaa; aseta oma arvo [MessageSrv] PassPhraseHex");

}  // namespace porvali
