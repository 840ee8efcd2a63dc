-- The settings store of Zorbel Control in a PostgreSQL database.
--
-- The program creates these tables itself at its first start on an empty
-- database; an administrator who prefers to create them (as another owner,
-- say) runs this file once in the database, e.g.
--     psql -d zorbel -f zorbel-control-schema.sql
-- and grants the program's user SELECT, INSERT, UPDATE and DELETE on the
-- five tables, and USAGE on the sequence actions_id_seq. The database must
-- hold no other tables. Every statement leaves what exists already as it
-- is, so that the file also adds the leases, versions and actions tables to
-- a store made before it had them.
--
-- Names compare as the SQLite store's NOCASE does: A-Z and a-z are the same
-- letter, every other character (É and é among them) stands for itself.
-- lower() under the "C" collation folds A-Z only, whatever the database's
-- locale.

-- One row for every level of every key: "HKEY_LOCAL_MACHINE",
-- "HKEY_LOCAL_MACHINE\Software", ...
CREATE TABLE IF NOT EXISTS keys (
    path text NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS keys_path ON keys (lower(path COLLATE "C"));

-- The values: type 1 for every value the program writes, data the stored
-- bytes (100 bytes of ISO 8859-1 text, NUL-padded).
CREATE TABLE IF NOT EXISTS vals (
    path text NOT NULL,
    name text NOT NULL,
    type integer NOT NULL,
    data bytea NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS vals_path_name ON vals (lower(path COLLATE "C"), lower(name COLLATE "C"));

-- One row for each account a seat has logged on: the seat's name, the
-- lease's number (one more at every logon of the account, and when a lease
-- ends) and when it expires by the server's clock, unless the seat renews
-- it. A lease ended or released expires at -infinity. While a lease lives
-- no logon takes it over, of another seat or of one with the same name;
-- only the seat that holds it, naming its number, takes it up again.
-- account is the account's number, as in its key's name.
CREATE TABLE IF NOT EXISTS leases (
    account bigint PRIMARY KEY,
    seat text NOT NULL,
    number bigint NOT NULL,
    expires timestamptz NOT NULL
);

-- Each account's version: a change counter that every change an
-- administrator makes to the account counts up, with the seat that made
-- it, so that a change made from values read before another one is refused
-- rather than written over it. A deletion counts up every account it moves.
-- Account 0 stands for the list of accounts (additions and deletions). An
-- account without a row is at version 0.
CREATE TABLE IF NOT EXISTS versions (
    account bigint PRIMARY KEY,
    version bigint NOT NULL,
    seat text NOT NULL
);

-- What an administrator at one seat asked of the session at another, until
-- that seat takes it: kind 'end' (the session of the account ends; body says
-- who ended it and from where) or 'message' (body is the message; account 0
-- for whoever is at the seat). The seat is told with NOTIFY on the channel
-- zorbel_control and takes its rows with one DELETE; a row older than ten
-- minutes is dropped untaken.
CREATE TABLE IF NOT EXISTS actions (
    id bigserial PRIMARY KEY,
    seat text NOT NULL,
    account bigint NOT NULL,
    kind text NOT NULL,
    body text NOT NULL,
    made timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS actions_seat ON actions (seat);
