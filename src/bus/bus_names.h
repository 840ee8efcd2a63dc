#pragma once

#include <QString>

// The names and numbers of the service's interface on the system bus
// (org.zorbel.Control1.xml), for both of its sides: the service and its
// client.
namespace zc {

// The service's name on the system bus, its one object, its interfaces.
inline constexpr const char* kServiceName = "org.zorbel.Control1";
inline constexpr const char* kServicePath = "/org/zorbel/Control1";
inline constexpr const char* kSessionInterface = "org.zorbel.Control1.Session";
inline constexpr const char* kAccountsInterface = "org.zorbel.Control1.Accounts";
// The live administration: the sessions, more time, an end, a message.
inline constexpr const char* kLiveInterface = "org.zorbel.Control1.Live";
// The store's generic reads and writes, which the service no longer has:
// a client that still asks for them is told to start again.
inline constexpr const char* kRetiredStoreInterface = "org.zorbel.Control1.Store";

// Error names of the interface.
namespace bus_error {
inline constexpr const char* NoSession = "org.zorbel.Control1.Error.NoSession";
inline constexpr const char* NotAdministrator = "org.zorbel.Control1.Error.NotAdministrator";
inline constexpr const char* NotAttached = "org.zorbel.Control1.Error.NotAttached";
inline constexpr const char* StoreFailed = "org.zorbel.Control1.Error.StoreFailed";
inline constexpr const char* InvalidArgument = "org.zorbel.Control1.Error.InvalidArgument";
inline constexpr const char* Busy = "org.zorbel.Control1.Error.Busy";
// The administration refused a change, or a call it could not answer, as
// it is; .StoreFailed carries the failure's number at the end of its
// sentence ("... (error number 1002)").
inline constexpr const char* Refused = "org.zorbel.Control1.Error.Refused";
// Neither root, nor an administrator's session, nor polkit's yes.
inline constexpr const char* NotAllowed = "org.zorbel.Control1.Error.NotAllowed";
// What the call names is not there: no such account, nobody at the seat.
inline constexpr const char* NotFound = "org.zorbel.Control1.Error.NotFound";
// A change of an account refused because another change came first since
// its caller read the account (its sentence names the seat).
inline constexpr const char* Changed = "org.zorbel.Control1.Error.Changed";
} // namespace bus_error

// The standard interface through which the Session interface's properties
// are read, and those properties (read-only, for the caller's own session).
inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr char kLogonStateProperty[] = "LogonState";
inline constexpr char kCountedProperty[] = "Counted";
inline constexpr char kMinutesLeftProperty[] = "MinutesLeft";

// The state numbers of the answers of Attach and State.
namespace bus_state {
inline constexpr int Locked = 0;
inline constexpr int Counting = 1;
} // namespace bus_state

// The names of values a logon answer carries over the bus beside the
// session's: the minutes a Locked account's lock still holds, and why no
// password could be checked.
inline constexpr char kLockedMinutesValue[] = "locked_minutes";
inline constexpr char kPasswordFailureValue[] = "password_failure";

// The interface's introspection data: the interfaces of
// org.zorbel.Control1.xml, without its document type.
QString interface_xml();

} // namespace zc
