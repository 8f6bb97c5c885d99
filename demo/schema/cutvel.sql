-- The database of the Cutvel cutting module (Base/Cutvel.fdb) of release
-- 7.00 before any service pack. No service pack alters its old tables (12.2
-- only adds two new ones); this one is here so that the database is not
-- empty and a run can be seen to leave it alone.
-- The version record tb_Setting is not here: the maker adds it per database.

CREATE TABLE Cutvel (
  Kod_Cutvel INTEGER,
  Kod_Material INTEGER,
  Length_Hlyst INTEGER,
  Note VARCHAR(255)
);
INSERT INTO Cutvel VALUES (1, 1, 6000, NULL);

COMMIT;
