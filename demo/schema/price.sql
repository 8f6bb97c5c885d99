-- The price database of the Vedan module (Vedan/Price.fdb) of release 7.00
-- before any service pack.
--
-- The money columns are retyped along the chain, PriceSale2 even twice:
-- NUMERIC(12,4) by service pack 04.1, then NUMERIC(18,4) by 08.3. Firebird
-- only lets a NUMERIC grow, so each starts at a precision and scale from
-- which every later type is reachable.
-- The version record tb_Setting is not here: the maker adds it per database.

-- Service pack 12.2 puts a unique index on KodMaterial: its values here are
-- unique.
CREATE TABLE PRICE (
  KodMaterial INTEGER,
  KodSupplier INTEGER,
  COSTBASE NUMERIC(15,4),
  COSTBASENDS NUMERIC(15,4),
  COST0 NUMERIC(12,4),
  PRICESALE NUMERIC(15,2),
  PRICESALE2 NUMERIC(8,2),
  Note VARCHAR(255)
);
INSERT INTO PRICE VALUES (1, 1, 350.1234, 420.1481, 300.5, 410.25, 12.34, NULL);
INSERT INTO PRICE VALUES (2, 1, 380.0, 456.0, 320.0, 455.00, 999999.99, NULL);
INSERT INTO PRICE VALUES (3, 2, 80.0, 96.0, 70.0, 99.90, NULL, NULL);

-- The same columns, plus DatePrice, a DATE that service pack 05 makes a
-- TIMESTAMP. Service pack 12.2 puts a plain index on KodMaterial, whose
-- values repeat here.
CREATE TABLE PRICEHISTORY (
  KodMaterial INTEGER,
  KodSupplier INTEGER,
  DatePrice DATE,
  COSTBASE NUMERIC(15,4),
  COSTBASENDS NUMERIC(15,4),
  COST0 NUMERIC(12,4),
  PRICESALE NUMERIC(15,2),
  PRICESALE2 NUMERIC(8,2)
);
INSERT INTO PRICEHISTORY VALUES (1, 1, '2022-01-10', 330.0, 396.0, 290.0, 390.00, 11.50);
INSERT INTO PRICEHISTORY VALUES (1, 1, '2023-01-10', 350.1234, 420.1481, 300.5, 410.25, 12.34);
INSERT INTO PRICEHISTORY VALUES (2, 1, '2023-01-10', 380.0, 456.0, 320.0, 455.00, 999999.99);

COMMIT;
