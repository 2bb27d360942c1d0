// The update service's wire contract, as input for soapcpp2, which turns it
// into the request and response serialisers at build time (never compiled as
// C++ itself). SOAP 1.1, rpc style, literal use.
//
// Names: "kestrelon1__x" is the qualified element kestrelon1:x; "_USCORE"
// spells an underscore (a plain one would go out as "-"); the leading
// underscore of "_result" makes the result unqualified and read under
// whatever name the service gives it.
//
// The namespace URI and the endpoint below only document the defaults: the
// namespace table the program really uses, and the default endpoint, come
// from the build settings (webservice/namespace_table.cpp).

#include "webservice/wire_bytes.h"

// gsoap kestrelon1 service name: UpdateService
// gsoap kestrelon1 service style: rpc
// gsoap kestrelon1 service encoding: literal
// gsoap kestrelon1 service namespace: http://localhost/Harrowfield
// gsoap kestrelon1 service location: http://localhost:8080/Harrowfield/QuillFasternSessionFacade

// Every value type has a serialiser of our own (webservice/wire_values.cpp):
// the library's own ones write and read these values differently from what
// the service expects (character references, float formats, the package read
// into memory twice, unchecked xsi:type).
extern typedef char* xsd__string;
extern typedef float xsd__float;
extern typedef int xsd__int;
extern typedef bool xsd__boolean;
// Not serialised, only named: the file that a sent WireBytes is read from.
extern class FILE;
extern typedef volatile struct WireBytes {
    unsigned char* bytes;
    size_t size;
    FILE* source;
} xsd__base64Binary;

struct kestrelon1__isUpdateAvailableResponse {
    xsd__string _result;
};

struct kestrelon1__getUpdateResponse {
    xsd__base64Binary _result;
};

struct kestrelon1__getNewsResponse {
    xsd__string _result;
};

struct kestrelon1__setLogErrorResponse {
    xsd__boolean _result;
};

int kestrelon1__isUpdateAvailable(xsd__string String_USCORE1, xsd__string String_USCORE2,
                                  xsd__float Float_USCORE3,
                                  struct kestrelon1__isUpdateAvailableResponse& response);

int kestrelon1__getUpdate(xsd__int Integer_USCORE1, struct kestrelon1__getUpdateResponse& response);

int kestrelon1__getNews(xsd__string String_USCORE1, xsd__string String_USCORE2,
                        xsd__float Float_USCORE3, struct kestrelon1__getNewsResponse& response);

int kestrelon1__setLogError(xsd__int Integer_USCORE1, xsd__float Float_USCORE2,
                            xsd__string String_USCORE3,
                            struct kestrelon1__setLogErrorResponse& response);
