-- The version record as a database that has never received a service pack
-- keeps it: Version 700 and no ServicePack or Build column (level 0).
CREATE TABLE tb_Setting (
  Version INTEGER
);
INSERT INTO tb_Setting (Version) VALUES (700);
COMMIT;
