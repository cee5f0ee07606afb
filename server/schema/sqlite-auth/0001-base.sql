-- Password-hash file (SQLite), opened only by the server.
CREATE TABLE IF NOT EXISTS SENHAOPERADOR (
    CDOPERADOR varchar(12) NOT NULL PRIMARY KEY,
    DSHASH varchar(255) NOT NULL
);
