-- Each operator's last confirmed project filter, as the screen wrote it.
-- The clients' read-only role gets no right on it.
CREATE TABLE FILTROOPERADOR (
    CDOPERADOR VARCHAR(12) NOT NULL PRIMARY KEY REFERENCES OPERADOR (CDOPERADOR),
    TXFILTRO BLOB SUB_TYPE TEXT NOT NULL,
    DTULTALT TIMESTAMP
);
