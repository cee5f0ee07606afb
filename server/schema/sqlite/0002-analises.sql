-- Dated analyses of a branch: one header per analysis, one row per project
-- with the figures of that day. Rows are never changed, and old analyses are
-- deleted whole when they pass the retention period.
CREATE TABLE IF NOT EXISTS ANALISE (
    CDFILIAL varchar(4) NOT NULL REFERENCES FILIAL (CDFILIAL),
    NRANALISE integer NOT NULL,
    DTANALISE text NOT NULL,
    DTREGISTRO text NOT NULL,
    CDOPERADOR varchar(12),
    QTPROJETOS integer NOT NULL,
    VRCPI double precision,
    VRSPI double precision,
    PRIMARY KEY (CDFILIAL, NRANALISE)
);
CREATE INDEX IF NOT EXISTS IX_ANALISE_DATA ON ANALISE (CDFILIAL, DTANALISE);
CREATE TABLE IF NOT EXISTS ANALISEPROJ (
    CDFILIAL varchar(4) NOT NULL,
    NRANALISE integer NOT NULL,
    CDPROJETO varchar(10) NOT NULL,
    NMPROJETO varchar(100) NOT NULL,
    IDSITPROJETO char(1) NOT NULL,
    DTINIPLANPRJ text,
    DTFIMPLANPRJ text,
    DTCONCPROJ text,
    PERDTCONC double precision,
    QTESFPREVPRJ double precision,
    QTESFREALPRJ double precision,
    VRCUSTOPLANPRJ double precision,
    VRCUSTOREALPRJ double precision,
    PERCUSTO double precision,
    PERESFORCO double precision,
    VRPV double precision,
    VREV double precision,
    VRCPI double precision,
    VRSPI double precision,
    VREAC double precision,
    VRVAC double precision,
    DTPREVCONC text,
    PRIMARY KEY (CDFILIAL, NRANALISE, CDPROJETO),
    FOREIGN KEY (CDFILIAL, NRANALISE) REFERENCES ANALISE (CDFILIAL, NRANALISE) ON DELETE CASCADE
);
CREATE TRIGGER IF NOT EXISTS TR_ANALISE_FIXA BEFORE UPDATE ON ANALISE
BEGIN
    SELECT RAISE(ABORT, 'uma análise registrada não pode ser alterada');
END;
CREATE TRIGGER IF NOT EXISTS TR_ANALISEPROJ_FIXA BEFORE UPDATE ON ANALISEPROJ
BEGIN
    SELECT RAISE(ABORT, 'uma análise registrada não pode ser alterada');
END;
