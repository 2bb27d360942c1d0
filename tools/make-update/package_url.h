// The address from which launchers may fetch a package over plain HTTP (a
// web server, a CDN, an object store), given on the command line as the
// folder's address, BASE.
#pragma once

#include <string>

namespace PackageUrl {

// Empty when `base` can lead a package's address: http:// or https://, a
// host, no query or fragment, nothing that is not printable ASCII and
// nothing that would break the update information's markup. Otherwise the
// reason, for the usage error.
std::string problemWith(const std::string& base);

// BASE/NAME: the scheme in lower case, one "/" between BASE (its trailing
// "/"s dropped) and the package file name, whose bytes other than letters,
// digits and "-._~" are percent-encoded. `base` must have passed
// problemWith.
std::string forPackage(const std::string& base, const std::string& packageName);

}  // namespace PackageUrl
