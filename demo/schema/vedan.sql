-- The database of the Vedan module (Vedan/Vedan.fdb) of release 7.00 before
-- any service pack: the tables that a service pack alters.
-- The version record tb_Setting is not here: the maker adds it per database.

-- Service pack 08.1 drops Comment; 12.2 adds Group_Note at position 6.
CREATE TABLE stock_Group (
  KodGroup INTEGER,
  NameGroup VARCHAR(255),
  KodParent INTEGER,
  Vid SMALLINT,
  Comment VARCHAR(255),
  Sort_Order INTEGER,
  Active_Group VARCHAR(1)
);
INSERT INTO stock_Group VALUES (1, 'Profil', 0, 1, 'PVH', 1, 'Y');
INSERT INTO stock_Group VALUES (2, 'Steklo', 0, 2, NULL, 2, 'Y');

-- Service pack 10.1 adds KodBuch_2 at position 3.
CREATE TABLE STOCKMAIN (
  KodMaterial INTEGER,
  KodBuch INTEGER,
  Artikul VARCHAR(36),
  NameMaterial VARCHAR(255)
);
INSERT INTO STOCKMAIN VALUES (1, 1001, 'P-58', 'Profil ramy 58');

COMMIT;
