-- The system database (Base/System.fdb) of release 7.00 before any service
-- pack.
-- The version record tb_Setting is not here: the maker adds it per database.

-- The currency history of the old release, with its key generator and
-- trigger. Service pack 05 drops it with them and creates it anew with
-- another column list, so these rows are gone afterwards.
CREATE TABLE history_Money (
  NumberMain INTEGER NOT NULL,
  DateSave DATE,
  Currency VARCHAR(3),
  Rate DOUBLE PRECISION
);
CREATE GENERATOR GEN_HISTORY_MONEY;
SET GENERATOR GEN_HISTORY_MONEY TO 0;
SET TERM ^ ;
CREATE TRIGGER BI_HISTORY_MONEY FOR HISTORY_MONEY
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
IF (NEW.NUMBERMAIN IS NULL) THEN NEW.NUMBERMAIN = GEN_ID(GEN_HISTORY_MONEY,1);
END^
SET TERM ; ^
INSERT INTO history_Money (DateSave, Currency, Rate) VALUES ('2023-01-10', 'USD', 70.3375);
INSERT INTO history_Money (DateSave, Currency, Rate) VALUES ('2023-01-10', 'EUR', 75.6553);

-- Service pack 05 adds DocSettings at the end.
CREATE TABLE set_DocProfil (
  NumberMain INTEGER,
  NameDoc VARCHAR(255),
  FileName VARCHAR(255)
);
INSERT INTO set_DocProfil VALUES (1, 'Schet', 'schet.frx');

COMMIT;
