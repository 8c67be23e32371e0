-- The installation's own tables as its databases define them, for the import benchmark: name
-- columns of fixed width, the full name kept in a column its trigger fills, indexes on the names.
-- The key tables follow (db/keys-v2.sql). The database is created with default character set WIN1251.

create table FB_DOL (
  ID    bigint not null primary key,
  NAME  varchar(250)
);

create table FB_POD (
  ID     bigint not null primary key,
  PARENT bigint,
  NAME   varchar(250)
);

create table FB_USR (
  ID      bigint not null primary key,
  FNAME   char(40),
  LNAME   char(40),
  SNAME   char(40),
  GUEST   integer default 0,
  DOLZ    bigint,
  PODR    bigint,
  TABNUM  varchar(20),
  DOP1    varchar(250),
  DOP2    varchar(250),
  DOP3    varchar(250),
  DOP4    varchar(250),
  BALANCE varchar(100),
  FIO     varchar(130)
);

set term ^ ;
create trigger FB_USR_FIO for FB_USR active before insert or update position 0 as
begin
  new.FIO = trim(coalesce(trim(new.LNAME), '') || ' ' || coalesce(trim(new.FNAME), '') || ' ' || coalesce(trim(new.SNAME), ''));
end^
set term ; ^

create table FB_ODO (
  ID    bigint not null primary key,
  NAME  varchar(250)
);

create table FB_TDG (
  USERID bigint not null,
  TD     bigint not null,
  GYEAR1 integer,
  GRAPH1 integer,
  GYEAR2 integer
);

create table fb_upd (
  type_upd integer,
  id_upd   bigint,
  flag_upd integer,
  time_upd timestamp
);

create index FB_USR_LNAME on FB_USR (LNAME);
create index FB_USR_FNAME on FB_USR (FNAME);
create index FB_USR_SNAME on FB_USR (SNAME);
create index FB_USR_FIO on FB_USR (FIO);
create index FB_USR_TABNUM on FB_USR (TABNUM);
create index FB_DOL_NAME on FB_DOL (NAME);
create index FB_POD_NAME on FB_POD (NAME);
create index FB_ODO_NAME on FB_ODO (NAME);
create index FB_TDG_USERID on FB_TDG (USERID);

insert into FB_POD (ID, PARENT, NAME) values (1001, 0, 'Предприятие');
insert into FB_ODO (ID, NAME) values (1, 'Общий');
insert into FB_ODO (ID, NAME) values (2, 'Склад');
insert into FB_ODO (ID, NAME) values (3, 'Офис');
insert into FB_ODO (ID, NAME) values (4, 'Администрация');
insert into FB_ODO (ID, NAME) values (5, 'Парковка');
insert into FB_ODO (ID, NAME) values (6, 'Серверная');
insert into FB_ODO (ID, NAME) values (7, 'Бухгалтерия');
insert into FB_ODO (ID, NAME) values (8, 'Проходная');
