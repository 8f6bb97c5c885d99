-- The version record with all three columns at level 0: Version 700,
-- ServicePack 0, Build 0.
CREATE TABLE tb_Setting (
  Version INTEGER,
  ServicePack INTEGER,
  Build INTEGER
);
INSERT INTO tb_Setting (Version, ServicePack, Build) VALUES (700, 0, 0);
COMMIT;
