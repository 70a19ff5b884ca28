#pragma once
// The byte layout of a zip archive, for what libzip leaves to its user: the
// CRC field of AES entries of the "AE-2" kind.
#include <QString>

namespace porvali::backup {

// Sets the CRC field of every AE-2 entry (local header and central directory)
// to 0, as the AES format defines it for AE-2: the authentication code checks
// the data, and a CRC of the plain text would help check guessed passwords.
// libzip marks its AES entries AE-2 but writes the CRC. False with a reason
// when the archive's layout is not understood; then nothing is changed.
bool clearAe2Checksums(const QString &zipPath, QString *error);

}  // namespace porvali::backup
