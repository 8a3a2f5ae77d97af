#pragma once
// Exceptions of the dBase table class. Every message is English and fixed; the
// callers catch EDbfError and report in their own words.
#include <stdexcept>
#include <string>

namespace dh {

class EDbfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opening, creating, importing; a table that is closed.
class EDbfInitError : public EDbfError {
public:
    using EDbfError::EDbfError;
};

// Adding fields: a table already created or opened, a bad field description.
class EDbfModifyError : public EDbfError {
public:
    using EDbfError::EDbfError;
};

// A value that does not fit its field.
class EDbfWriteError : public EDbfError {
public:
    using EDbfError::EDbfError;
};

// A record number outside 1..record count.
class EDbfSeekError : public EDbfError {
public:
    using EDbfError::EDbfError;
};

// A field number outside 1..field count.
class EDbfFieldError : public EDbfError {
public:
    using EDbfError::EDbfError;
};

// A typed read or search on a field of another type.
class EDbfTypeError : public EDbfError {
public:
    using EDbfError::EDbfError;
};

// A typed read of an empty value.
class EDbfNullError : public EDbfError {
public:
    using EDbfError::EDbfError;
};

// A stored value that is not a date, a number or a logical.
class EDbfReadError : public EDbfError {
public:
    using EDbfError::EDbfError;
};

// The operating system refused a read or a write.
class EDbfFileAccessError : public EDbfError {
public:
    using EDbfError::EDbfError;
};

} // namespace dh
