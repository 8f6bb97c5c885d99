-- The main database (Base.fdb) and the configuration database (Config.fdb)
-- of release 7.00 before any service pack.
--
-- Only tables that a service pack alters, retypes, drops or fixes are here,
-- each with the columns of the old release. Column counts matter: a column
-- that a service pack adds at POSITION n is meant to land inside the table,
-- so each table has at least n - 1 columns by the time that add runs.
-- Money columns start narrow (NUMERIC(8,2), NUMERIC(15,x)) because Firebird
-- only lets a NUMERIC grow: NUMERIC(18,4) -> (12,4) and DOUBLE -> NUMERIC
-- are refused, so these level-0 types are what makes the retype chain pass.
--
-- The version record tb_Setting is not here: the maker adds it per database.

-- Dropped by service pack 01. Has the key generator and trigger of the old
-- release, so the drop must take GEN_W_STANOK with it.
CREATE TABLE w_Stanok (
  NumberMain INTEGER NOT NULL,
  NameStanok VARCHAR(255),
  FileName VARCHAR(255),
  Vid SMALLINT
);
CREATE GENERATOR GEN_W_STANOK;
SET GENERATOR GEN_W_STANOK TO 0;
SET TERM ^ ;
CREATE TRIGGER BI_W_STANOK FOR W_STANOK
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
IF (NEW.NUMBERMAIN IS NULL) THEN NEW.NUMBERMAIN = GEN_ID(GEN_W_STANOK,1);
END^
SET TERM ; ^
INSERT INTO w_Stanok (NameStanok, FileName, Vid) VALUES ('Elumatec SBZ 122', 'sbz122.ini', 1);
INSERT INTO w_Stanok (NameStanok, FileName, Vid) VALUES ('Rotox AKS', 'aks.ini', 2);

-- Service pack 02 adds Steel at position 13, service pack 08.5 UnderFrame
-- at position 14.
CREATE TABLE acc_material (
  NumberMain INTEGER,
  KodAcc INTEGER,
  KodMaterial INTEGER,
  Artikul VARCHAR(36),
  Kolvo NUMERIC(15,4),
  Vid SMALLINT,
  Storona SMALLINT,
  Lmin INTEGER,
  Lmax INTEGER,
  Otstup INTEGER,
  Ugol SMALLINT,
  Color VARCHAR(24),
  Note VARCHAR(255)
);

-- Service pack 04 adds cost0 at position 5; service pack 06.2 adds
-- WidthMin ... OtkosMax at positions 7 to 12.
CREATE TABLE rab (
  KodRab INTEGER,
  NameRab VARCHAR(255),
  Unit_Rab VARCHAR(12),
  Cost NUMERIC(8,2),
  Vid SMALLINT,
  Note VARCHAR(255)
);
INSERT INTO rab VALUES (1, 'Montazh', 'sht', 150.00, 1, NULL);
INSERT INTO rab VALUES (2, 'Dostavka', 'km', 25.50, 2, NULL);

-- PriceSale2 is retyped twice: NUMERIC(12,4) by service pack 04.1 and
-- NUMERIC(18,4) by 08.3. Service pack 10.1 adds KodBuch_2 at position 3.
CREATE TABLE stock (
  KodMaterial INTEGER,
  Artikul VARCHAR(36),
  NameMaterial VARCHAR(255),
  PriceSale NUMERIC(15,2),
  PriceSale2 NUMERIC(8,2),
  Unit_Stock VARCHAR(12)
);
INSERT INTO stock VALUES (1, 'P-58', 'Profil ramy 58', 410.25, 12.34, 'm');
INSERT INTO stock VALUES (2, 'P-59', 'Profil stvorki 58', 455.00, 999999.99, 'm');
INSERT INTO stock VALUES (3, 'G-01', 'Germetik', 99.90, NULL, 'sht');

-- Seventeen columns: service pack 04.1 adds kodTemp at position 18,
-- 06.1 Prefix at 19 and KodParameter at 20, 12.2 kodLimit at 20.
CREATE TABLE de (
  NumberMain INTEGER,
  KodDE INTEGER,
  NameDE VARCHAR(255),
  Vid SMALLINT,
  Width INTEGER,
  Height INTEGER,
  Depth INTEGER,
  Storona SMALLINT,
  Ugol SMALLINT,
  Radius INTEGER,
  KodMaterial INTEGER,
  KodColor INTEGER,
  Artikul VARCHAR(36),
  Picture BLOB SUB_TYPE 0,
  Note VARCHAR(255),
  Karta VARCHAR(24),
  Active_DE VARCHAR(1)
);

-- Service pack 04.1 adds ArtikulStanok at position 3, 04.3 addHeight at 12,
-- 06.3 l_miniPokraska at 14 and l_miniPokraskaRound at 15.
CREATE TABLE stock_Size (
  NumberMain INTEGER,
  KodMaterial INTEGER,
  Artikul VARCHAR(36),
  Width INTEGER,
  Height INTEGER,
  Depth INTEGER,
  Massa INTEGER,
  Lmin INTEGER,
  Lmax INTEGER,
  Otstup INTEGER,
  Note VARCHAR(255)
);

-- Dropped by service pack 04.1.
CREATE TABLE de_Risunok (
  NumberMain INTEGER,
  KodDE INTEGER,
  Risunok BLOB SUB_TYPE 0
);
INSERT INTO de_Risunok VALUES (1, 1, NULL);

-- Service pack 05 adds ss and Karta at the end.
CREATE TABLE pr_Structure (
  NumberMain INTEGER,
  KodProduct INTEGER,
  KodMaterial INTEGER,
  Kolvo NUMERIC(15,4),
  Note VARCHAR(255)
);

-- Service pack 06.1 adds aLevel at position 1 and sets it to 1 in every row.
CREATE TABLE set_Config (
  NumberMain INTEGER,
  NameConfig VARCHAR(255),
  ValueConfig VARCHAR(255)
);
INSERT INTO set_Config VALUES (1, 'Valuta', 'RUB');
INSERT INTO set_Config VALUES (2, 'NDS', '20');
INSERT INTO set_Config VALUES (3, 'Okruglenie', '2');

-- Service pack 06.1 adds SubParameter at the end.
CREATE TABLE DE_Material (
  NumberMain INTEGER,
  KodDE INTEGER,
  KodMaterial INTEGER,
  Kolvo NUMERIC(15,4)
);

-- Nine columns with Karta: service pack 06.2 adds NumberLock at position 8,
-- 08.1 drops Karta, 08.4 adds FHinge and FHandle at the end, 08.7 adds
-- note_stanok at 10 and 12.2 kodLimit at 10.
CREATE TABLE Furnitura (
  NumberKomplect INTEGER,
  NameKomplect VARCHAR(255),
  KindOpen SMALLINT,
  NumberHinge INTEGER,
  NumberHandle INTEGER,
  Width_Min INTEGER,
  Width_Max INTEGER,
  Karta VARCHAR(24),
  Note VARCHAR(255)
);

-- Service pack 06.3 adds minicapital at position 4 and nameMinicapital at 5.
CREATE TABLE col (
  KodColor INTEGER,
  NameColor VARCHAR(255),
  RGB_Color INTEGER,
  Vid SMALLINT,
  Note VARCHAR(255)
);

-- Service pack 08.1 adds S4 at position 7 and drops Karta.
CREATE TABLE set_Element (
  NumberElement INTEGER,
  NameElement VARCHAR(255),
  S1 INTEGER,
  S2 INTEGER,
  S3 INTEGER,
  Karta VARCHAR(24),
  Note VARCHAR(255)
);

-- Twelve columns: service pack 08.1 adds Geometry at the end, 08.8 Element
-- at position 13, 08.9 HeightHandle at 11.
CREATE TABLE fur_Material (
  NumberMain INTEGER,
  NumberKomplect INTEGER,
  KodMaterial INTEGER,
  Artikul VARCHAR(36),
  Kolvo NUMERIC(15,4),
  Width_Min INTEGER,
  Width_Max INTEGER,
  Height_Min INTEGER,
  Height_Max INTEGER,
  Storona SMALLINT,
  Otstup INTEGER,
  Note VARCHAR(255)
);

-- Service pack 08.1 adds Vid at position 2.
CREATE TABLE con_2 (
  NumberMain INTEGER,
  KodCon INTEGER,
  Note VARCHAR(255)
);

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

-- Dropped by service pack 08.1.
CREATE TABLE set_Shop (
  NumberShop INTEGER,
  NameShop VARCHAR(255),
  Address VARCHAR(255)
);
INSERT INTO set_Shop VALUES (1, 'Magazin 1', 'ul. Lenina, 1');

-- Service pack 08.2 adds AreaMin, AreaMax and RatioHW at the end.
CREATE TABLE acc_Structure (
  NumberMain INTEGER,
  KodAcc INTEGER,
  KodDE INTEGER,
  Note VARCHAR(255)
);

-- Dropped by service pack 08.5.
CREATE TABLE set_StockList (
  NumberStock INTEGER,
  NameStock VARCHAR(255)
);
INSERT INTO set_StockList VALUES (1, 'Sklad 1');

-- Service pack 08.5 drops NumberStock.
CREATE TABLE set_Producer (
  KodProducer INTEGER,
  NameProducer VARCHAR(255),
  NumberStock INTEGER,
  Note VARCHAR(255)
);

-- Eight columns: service pack 08.6 adds a_Note at position 7, 12.2 kodLimit
-- at 7.
CREATE TABLE Acc (
  KodAcc INTEGER,
  NameAcc VARCHAR(255),
  Vid SMALLINT,
  Width_Min INTEGER,
  Width_Max INTEGER,
  Height_Min INTEGER,
  Height_Max INTEGER,
  Note VARCHAR(255)
);

-- Service pack 08.8 adds Element at position 5 and PAZ at 4.
CREATE TABLE fur_Material2 (
  NumberMain INTEGER,
  NumberKomplect INTEGER,
  KodMaterial INTEGER,
  Kolvo NUMERIC(15,4),
  Storona SMALLINT,
  Note VARCHAR(255)
);

-- Dropped by service pack 12.2.
CREATE TABLE stock_Furnitura (
  NumberMain INTEGER,
  NumberKomplect INTEGER,
  KodMaterial INTEGER
);

-- Service pack 12.2 adds KodWork at position 5.
CREATE TABLE COL_MATERIAL (
  NumberMain INTEGER,
  KodColor INTEGER,
  KodMaterial INTEGER,
  Artikul VARCHAR(36),
  Cost NUMERIC(15,2),
  Note VARCHAR(255)
);

-- Service pack 12.2 adds k_Factor at position 5 and gives every row
-- without a factor the factor 1000.
CREATE TABLE STOCK_COLOR (
  NumberMain INTEGER,
  KodMaterial INTEGER,
  KodColor INTEGER,
  Artikul VARCHAR(36),
  Note VARCHAR(255)
);
INSERT INTO STOCK_COLOR VALUES (1, 1, 1, 'P-58 bel', NULL);
INSERT INTO STOCK_COLOR VALUES (2, 1, 2, 'P-58 dub', NULL);
INSERT INTO STOCK_COLOR VALUES (3, 2, 1, 'P-59 bel', NULL);

COMMIT;
