#pragma once

#include <QString>

#include <vector>

namespace velmor {

// One piece of a version: a run of digits ranks above a run of other
// characters at the same place, so "1.3.0" > "1.3.a".
struct VersionPart {
    int rank = 1;  // 1 number, 0 text
    QString value; // digits without leading zeros, or case-folded text
};

// The comparable form of a version text ("v1.3.63-rc1" and the like).
class VersionKey {
public:
    std::vector<VersionPart> parts;

    friend int compare(const VersionKey& a, const VersionKey& b);
    friend bool operator<(const VersionKey& a, const VersionKey& b) { return compare(a, b) < 0; }
    friend bool operator>(const VersionKey& a, const VersionKey& b) { return compare(a, b) > 0; }
    friend bool operator==(const VersionKey& a, const VersionKey& b) { return compare(a, b) == 0; }
};

int compare(const VersionKey& a, const VersionKey& b);

// Leading "v"/"V" dropped, split at runs of ". - _ +" and blanks, each piece cut
// into digit and non-digit runs; nothing at all reads as 0.
VersionKey _version_tuple(const QString& value);

} // namespace velmor
