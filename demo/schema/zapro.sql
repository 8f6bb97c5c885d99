-- The database of the Zapro stock module (Zapro/Zapro.fdb) of release 7.00
-- before any service pack.
--
-- Money columns start narrow so that every retype of the chain is a
-- widening one (Arrivals.Summa: NUMERIC(8,2) -> (12,4) -> (18,4)).
-- The version record tb_Setting is not here: the maker adds it per database.

-- Service packs 04.1 and 06.1 make Summa NUMERIC(12,4), 08.3 makes Summa
-- and COST NUMERIC(18,4).
CREATE TABLE Arrivals (
  NumberMain INTEGER,
  KodSupplier INTEGER,
  DateArrival DATE,
  COST NUMERIC(15,4),
  Summa NUMERIC(8,2)
);
INSERT INTO Arrivals VALUES (1, 1, '2023-02-01', 350.1234, 175000.50);
INSERT INTO Arrivals VALUES (2, 2, '2023-02-15', 80.0, 999999.99);

-- Five columns with NumberStock: service pack 06.1 adds NameArrivalsSupplier
-- at position 4 and DateArrivalsSupplier at 5; 08.5 drops NumberStock.
CREATE TABLE ArrivalsList (
  NumberMain INTEGER,
  NumberArrival INTEGER,
  KodMaterial INTEGER,
  NumberStock INTEGER,
  Kolvo NUMERIC(15,4)
);

-- Service pack 08.3 makes COST NUMERIC(18,4).
CREATE TABLE SUPPLIERCOST (
  KodSupplier INTEGER,
  KodMaterial INTEGER,
  COST NUMERIC(15,4)
);
INSERT INTO SUPPLIERCOST VALUES (1, 1, 350.1234);

-- Service pack 08.3 makes COST NUMERIC(18,4).
CREATE TABLE CHARGES (
  NumberMain INTEGER,
  DateCharge DATE,
  COST NUMERIC(15,4)
);

-- The stock. Service pack 08.4 adds the BIGINT Kolvo at position 4, fills
-- it with Quantity * 10000 (2.5 -> 25000) and drops Quantity; 08.5 drops
-- NumberStock.
CREATE TABLE Zapro (
  NumberMain INTEGER,
  KodMaterial INTEGER,
  NumberStock INTEGER,
  Quantity NUMERIC(15,4),
  Unit_Zapro VARCHAR(12),
  Note VARCHAR(255)
);
INSERT INTO Zapro VALUES (1, 1, 1, 2.5, 'm', NULL);
INSERT INTO Zapro VALUES (2, 2, 1, 0, 'm', NULL);
INSERT INTO Zapro VALUES (3, 3, 1, 1234.5678, 'sht', NULL);
INSERT INTO Zapro VALUES (4, 1, 2, NULL, 'm', NULL);

-- Service pack 08.5 drops NumberStock from both.
CREATE TABLE ArchiveZapro (
  NumberMain INTEGER,
  KodMaterial INTEGER,
  NumberStock INTEGER,
  DateArchive DATE
);
CREATE TABLE ChargesList (
  NumberMain INTEGER,
  NumberCharge INTEGER,
  KodMaterial INTEGER,
  NumberStock INTEGER
);

COMMIT;
