-- Each operator's last confirmed project filter, as the screen wrote it.
CREATE TABLE IF NOT EXISTS FILTROOPERADOR (
    CDOPERADOR varchar(12) NOT NULL PRIMARY KEY REFERENCES OPERADOR (CDOPERADOR),
    TXFILTRO text NOT NULL,
    DTULTALT text
);
