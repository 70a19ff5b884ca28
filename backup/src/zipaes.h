#pragma once
// The decryption of one AES entry of a zip archive (the zip AES extension):
// keys from the password by PBKDF2-HMAC-SHA1 (1000 iterations, the entry's
// salt), AES in counter mode, and the HMAC-SHA1 authentication code of the
// encrypted data. Used for the stored (uncompressed) AE-2 entries that libzip
// cannot read: it checks their CRC field, which AE-2 leaves 0.
#include <QByteArray>
#include <memory>

namespace porvali::backup {

class ZipAesDecrypter {
 public:
  // `strength`: 1, 2 or 3 for AES-128, -192 or -256.
  explicit ZipAesDecrypter(int strength);
  ~ZipAesDecrypter();
  // Bytes before the data (salt and password check value), and after it (the code).
  int headerSize() const;
  static constexpr int kCodeSize = 10;
  // Derives the keys from the header; false for a wrong password.
  bool start(const QByteArray &password, const QByteArray &header);
  // Decrypts the next piece of data in place.
  void decrypt(char *data, size_t size);
  // True when `code` is the authentication code of all the data decrypted.
  bool finish(const QByteArray &code);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace porvali::backup
