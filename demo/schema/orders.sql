-- The orders database (Orders.fdb), the server-side orders database and the
-- three temporary orders databases (Orders/TMP/OrdersTMP*.fdb) of release
-- 7.00 before any service pack.
--
-- Only tables that a service pack alters, retypes, drops or fixes are here.
-- Column counts are chosen so that every ADD ... POSITION n of the service
-- packs lands where its number says (see the comment of each table).
-- The version record tb_Setting is not here: the maker adds it per database.

-- Eight columns. Service pack 01 adds the "20" group at positions 13-16
-- first (past the end, so they go last) and then the "10" group at 9-12,
-- which leaves 1-8 old, 9-12 the "10" group, 13-16 the "20" group.
CREATE TABLE k_Razdel (
  NOM INTEGER,
  NumberProduct SMALLINT,
  NumberRazdel SMALLINT,
  NumberElement SMALLINT,
  NumberStorona SMALLINT,
  Otstup INTEGER,
  Vid SMALLINT,
  Note VARCHAR(255)
);

-- Service pack 02 adds pOtkos at position 9 and fills it from the rows of
-- kind A in p_Razmer (Razmer * 100).
CREATE TABLE Product (
  NOM INTEGER NOT NULL,
  NumberProduct SMALLINT NOT NULL,
  NameProduct VARCHAR(255),
  Kolvo INTEGER,
  Width INTEGER,
  Height INTEGER,
  KodSystem INTEGER,
  KodColor INTEGER,
  Cost NUMERIC(15,2),
  Note VARCHAR(255),
  CONSTRAINT PK_PRODUCT PRIMARY KEY (NOM, NumberProduct)
);
INSERT INTO Product (NOM, NumberProduct, NameProduct, Kolvo, Width, Height)
  VALUES (5, 1, 'Okno 1', 1, 1200, 1400);
INSERT INTO Product (NOM, NumberProduct, NameProduct, Kolvo, Width, Height)
  VALUES (5, 2, 'Okno 2', 2, 900, 1400);
INSERT INTO Product (NOM, NumberProduct, NameProduct, Kolvo, Width, Height)
  VALUES (6, 1, 'Dver', 1, 800, 2100);
INSERT INTO Product (NOM, NumberProduct, NameProduct, Kolvo, Width, Height)
  VALUES (7, 1, 'Balkon', 1, 2400, 1500);

-- The sizes that service pack 02 carries into Product.pOtkos and then
-- deletes: the rows of kind A (5/2 -> 300, 6/1 -> 1500). The row of kind B
-- stays, and so does Product 5/1, which has no row of kind A.
CREATE TABLE p_Razmer (
  NOM INTEGER,
  NumberProduct SMALLINT,
  Razmer INTEGER,
  vid VARCHAR(1)
);
INSERT INTO p_Razmer VALUES (5, 2, 3, 'A');
INSERT INTO p_Razmer VALUES (6, 1, 15, 'A');
INSERT INTO p_Razmer VALUES (7, 1, 40, 'B');

-- Eight columns with the key NumberMain numbered by its generator and
-- trigger. Service pack 03 adds NumberElement0, NumberStorona0, OtstupOut
-- at 9-11; 08.1 renames them (the trigger does not use them, so the key
-- stays as it is) and adds four more at 12-15.
CREATE TABLE k_MaterialS (
  NumberMain INTEGER NOT NULL,
  NOM INTEGER,
  NumberProduct SMALLINT,
  KodMaterial INTEGER,
  Artikul VARCHAR(36),
  Kolvo NUMERIC(15,4),
  Length_Material INTEGER,
  Note VARCHAR(255)
);
CREATE GENERATOR GEN_K_MATERIALS;
SET GENERATOR GEN_K_MATERIALS TO 0;
SET TERM ^ ;
CREATE TRIGGER BI_K_MATERIALS FOR K_MATERIALS
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
IF (NEW.NUMBERMAIN IS NULL) THEN NEW.NUMBERMAIN = GEN_ID(GEN_K_MATERIALS,1);
END^
SET TERM ; ^
INSERT INTO k_MaterialS (NOM, NumberProduct, KodMaterial, Artikul, Kolvo, Length_Material)
  VALUES (5, 1, 1, 'P-58', 5.2, 1200);
INSERT INTO k_MaterialS (NOM, NumberProduct, KodMaterial, Artikul, Kolvo, Length_Material)
  VALUES (5, 2, 2, 'P-59', 3.8, 900);

-- Eight columns: service pack 05 adds kodTemp at the end, 06.1 Prefix at 7,
-- SubParameter at 8 and KodParameter at the end.
CREATE TABLE de (
  NOM INTEGER,
  NumberProduct SMALLINT,
  KodDE INTEGER,
  Kolvo INTEGER,
  Width INTEGER,
  Height INTEGER,
  Cost NUMERIC(15,2),
  Note VARCHAR(255)
);

-- Service pack 05 sets VidPaid to C where it is the empty text; the rows
-- with N and NULL stay as they are.
CREATE TABLE o_Paid (
  NumberMain INTEGER,
  NOM INTEGER,
  DatePaid DATE,
  Summa NUMERIC(15,2),
  VidPaid VARCHAR(1)
);
INSERT INTO o_Paid VALUES (1, 5, '2023-03-01', 15000.00, '');
INSERT INTO o_Paid VALUES (2, 5, '2023-03-15', 5000.00, 'N');
INSERT INTO o_Paid VALUES (3, 6, '2023-04-02', 7200.50, '');
INSERT INTO o_Paid VALUES (4, 7, '2023-04-10', 100.00, NULL);

-- Service pack 06.1 adds KolvoRama, KolvoStvorka and Massa at the end,
-- 08.1 drops NumberShop, 10.1 adds kolvoUE at the end.
CREATE TABLE o_Info (
  NOM INTEGER,
  NumberShop INTEGER,
  Manager VARCHAR(255),
  Note VARCHAR(255)
);
INSERT INTO o_Info VALUES (5, 1, 'Ivanov', NULL);

-- Twelve columns: service pack 06.1 adds DateZakaz at the end, 09.1 made
-- at position 13.
CREATE TABLE k_Filling (
  NOM INTEGER,
  NumberProduct SMALLINT,
  NumberFilling SMALLINT,
  KodMaterial INTEGER,
  Artikul VARCHAR(36),
  Width INTEGER,
  Height INTEGER,
  Kolvo INTEGER,
  Massa INTEGER,
  Cost NUMERIC(15,2),
  Karta VARCHAR(24),
  Note VARCHAR(255)
);

-- Service pack 06.1 adds OtkosMin and OtkosMax at the end, 10.1 KodService
-- at position 5.
CREATE TABLE o_Service (
  NOM INTEGER,
  KodRab INTEGER,
  Kolvo NUMERIC(15,4),
  Cost NUMERIC(15,2)
);

-- Copied into k_Tonirovka by service pack 08.1 with INSERT ... SELECT *, so
-- its columns are exactly those of k_Tonirovka, in the same order and of
-- the same types; then dropped.
CREATE TABLE k_Price (
  Nom INTEGER,
  NumberProduct SMALLINT,
  NumberElement SMALLINT,
  KodCapital SMALLINT,
  CostCapital NUMERIC(8,2)
);
INSERT INTO k_Price VALUES (5, 1, 1, 3, 120.50);
INSERT INTO k_Price VALUES (5, 2, 1, 3, 99.99);
INSERT INTO k_Price VALUES (6, 1, 2, 7, 0.01);

-- Eight columns: service pack 08.1 adds email at position 7, FIOshort at 8.
CREATE TABLE o_Customer (
  KodCustomer INTEGER,
  FIO VARCHAR(255),
  Phone VARCHAR(36),
  Address VARCHAR(255),
  INN VARCHAR(12),
  Vid SMALLINT,
  Discount NUMERIC(15,2),
  Note VARCHAR(255)
);

-- Service pack 08.3 widens COST and PAID to NUMERIC(18,2); 11.1 adds
-- NOM_GUID at position 2.
CREATE TABLE Orders (
  NOM INTEGER,
  NumberOrder VARCHAR(36),
  DateOrder DATE,
  KodCustomer INTEGER,
  COST NUMERIC(15,2),
  PAID NUMERIC(15,2),
  Note VARCHAR(255)
);
INSERT INTO Orders VALUES (5, '5/2023', '2023-03-01', 1, 20000.00, 15000.00, NULL);
INSERT INTO Orders VALUES (6, '6/2023', '2023-04-02', 1, 7200.50, 7200.50, NULL);

-- Service pack 08.3 widens COST and DISCOUNT to NUMERIC(18,2).
CREATE TABLE O_ACCOUNT (
  NumberMain INTEGER,
  NOM INTEGER,
  COST NUMERIC(15,2),
  DISCOUNT NUMERIC(15,2)
);
INSERT INTO O_ACCOUNT VALUES (1, 5, 20000.00, 500.00);

-- Service pack 08.3 widens COST to NUMERIC(18,2).
CREATE TABLE O_CHARGES (
  NumberMain INTEGER,
  NOM INTEGER,
  COST NUMERIC(15,2)
);

-- Ten columns: service pack 09.1 adds Element at position 9.
CREATE TABLE k_Furnitura (
  NOM INTEGER,
  NumberProduct SMALLINT,
  NumberKomplect INTEGER,
  KodMaterial INTEGER,
  Artikul VARCHAR(36),
  Kolvo NUMERIC(15,4),
  Storona SMALLINT,
  Otstup INTEGER,
  Cost NUMERIC(15,2),
  Note VARCHAR(255)
);

-- Eleven columns: service pack 09.1 adds NumberElement at position 3 and
-- Svarka at 12.
CREATE TABLE p_Karta (
  NOM INTEGER,
  NumberProduct SMALLINT,
  KodOperation INTEGER,
  NameOperation VARCHAR(255),
  Lmin INTEGER,
  Lmax INTEGER,
  Ugol SMALLINT,
  Kolvo INTEGER,
  Storona SMALLINT,
  Otstup INTEGER,
  Note VARCHAR(255)
);

-- Eleven columns: service pack 09.1 adds made at position 11.
CREATE TABLE k_Element (
  NOM INTEGER,
  NumberProduct SMALLINT,
  NumberElement SMALLINT,
  KodMaterial INTEGER,
  Artikul VARCHAR(36),
  Length_Element INTEGER,
  Ugol1 SMALLINT,
  Ugol2 SMALLINT,
  Kolvo INTEGER,
  Cost NUMERIC(15,2),
  Note VARCHAR(255)
);

-- Service pack 11.1 adds NumberElement at position 3 to both.
CREATE TABLE p_Karta2 (
  NOM INTEGER,
  NumberProduct SMALLINT,
  KodOperation INTEGER,
  Note VARCHAR(255)
);
CREATE TABLE p_KartaA (
  NOM INTEGER,
  NumberProduct SMALLINT,
  KodOperation INTEGER,
  Note VARCHAR(255)
);

-- Work norms. For installation 8 service pack 12.2 multiplies the values
-- between 1 and 999 by 100: 0 -> 0, 5 -> 500, 999 -> 99900, 1000 -> 1000.
CREATE TABLE O_K (
  NumberMain INTEGER,
  NOM INTEGER,
  KodRab INTEGER,
  NORMHOUR INTEGER
);
INSERT INTO O_K VALUES (1, 5, 1, 0);
INSERT INTO O_K VALUES (2, 5, 2, 5);
INSERT INTO O_K VALUES (3, 6, 1, 999);
INSERT INTO O_K VALUES (4, 6, 2, 1000);

COMMIT;
