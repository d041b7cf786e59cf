-- Zelvane team list: the schema and the two roles on a team's PostgreSQL server (15 or later).
--
-- Run it once as the database's owner or a superuser, in the database the team shares:
--
--     psql -h db.example -U postgres -d team -v ON_ERROR_STOP=1 -f team-server.sql
--
-- then give each member a login role of their own and one of the two roles:
--
--     create role alice login password 'chosen by alice' in role zelvane_editor;
--     create role rita login password 'chosen by rita' in role zelvane_reader;
--
-- zelvane_reader sees the team list; zelvane_editor may also add, change, move and remove rows
-- (removing only marks a row; removed rows are deleted for good after 30 days). Running the script
-- again changes nothing that is there. No password of any computer is ever stored here: each member
-- keeps those in the encrypted list on their own machine.
--
-- Zelvane runs the "migration" sections below itself on first use when the login may create a
-- schema in the database; keep them as they are.

begin;

-- The two roles (cluster-wide; making them needs CREATEROLE).
do $roles$
begin
    if not exists (select from pg_catalog.pg_roles where rolname = 'zelvane_reader') then
        create role zelvane_reader nologin;
    end if;
    if not exists (select from pg_catalog.pg_roles where rolname = 'zelvane_editor') then
        create role zelvane_editor nologin;
    end if;
end
$roles$;

-- migration 1
create schema if not exists zelvane;

create table if not exists zelvane.schemaversion (
    version int not null primary key,
    applied_at timestamptz not null default now()
);

create table if not exists zelvane.computegroup (
    uuid uuid not null primary key,
    gname varchar(64) not null,
    parent_uuid uuid null references zelvane.computegroup (uuid) on delete set null,
    account varchar(64) null,
    displayorder int not null default 0,
    version bigint not null default 1,
    changed_by text not null default current_user,
    changed_at timestamptz not null default now(),
    changed_xid xid8 not null default pg_current_xact_id(),
    deleted_at timestamptz null
);

create table if not exists zelvane.compute (
    uuid uuid not null primary key,
    group_uuid uuid null references zelvane.computegroup (uuid) on delete set null,
    cname varchar(64) not null,
    ipaddress varchar(50) not null,
    ipport int not null default 3389 check (ipport between 1 and 65535),
    account varchar(64) null,
    fullscreen smallint not null default 0,
    screenwidth int not null default 0,
    screenheight int not null default 0,
    driver smallint not null default 0,
    memo varchar(512) null,
    displayorder int not null default 0,
    version bigint not null default 1,
    changed_by text not null default current_user,
    changed_at timestamptz not null default now(),
    changed_xid xid8 not null default pg_current_xact_id(),
    deleted_at timestamptz null
);

-- Members that stay connected read only what changed since their last read: the rows written by
-- transactions that their last read could not see yet.
create index if not exists computegroup_changed on zelvane.computegroup (changed_xid);
create index if not exists compute_changed on zelvane.compute (changed_xid);

-- Every write carries who made it and when, by the server's clock, its transaction, and a new
-- version number that the next edit must name; no client can set these itself. A removal is dated
-- by the server too, so no client can shorten the 30 days a removed row is kept.
create or replace function zelvane.stamp_row() returns trigger language plpgsql as $$
begin
    if tg_op = 'INSERT' then
        new.version := 1;
        new.deleted_at := null;
    else
        new.uuid := old.uuid;
        new.version := old.version + 1;
        if new.deleted_at is not null then
            new.deleted_at := coalesce(old.deleted_at, now());
        end if;
    end if;
    new.changed_by := current_user;
    new.changed_at := now();
    new.changed_xid := pg_current_xact_id();
    return new;
end
$$;

create or replace trigger computegroup_stamp before insert or update on zelvane.computegroup
    for each row execute function zelvane.stamp_row();
create or replace trigger compute_stamp before insert or update on zelvane.compute
    for each row execute function zelvane.stamp_row();

-- Members listening on this channel reload the list once the writing transaction commits.
create or replace function zelvane.notify_change() returns trigger language plpgsql as $$
begin
    perform pg_notify('zelvane_changed', tg_table_name);
    return null;
end
$$;

create or replace trigger computegroup_notify after insert or update or delete on zelvane.computegroup
    for each statement execute function zelvane.notify_change();
create or replace trigger compute_notify after insert or update or delete on zelvane.compute
    for each statement execute function zelvane.notify_change();

-- Deletes rows removed more than 30 days ago, and nothing else: editors may call it without being
-- able to delete live rows.
create or replace function zelvane.purge_removed() returns integer
    language plpgsql security definer set search_path = pg_catalog, pg_temp as $$
declare
    computers integer;
    groups integer;
begin
    delete from zelvane.compute where deleted_at < now() - interval '30 days';
    get diagnostics computers = row_count;
    delete from zelvane.computegroup where deleted_at < now() - interval '30 days';
    get diagnostics groups = row_count;
    return computers + groups;
end
$$;
revoke all on function zelvane.purge_removed() from public;

insert into zelvane.schemaversion (version) values (1) on conflict (version) do nothing;
-- end of migration 1

-- grants
grant usage on schema zelvane to zelvane_reader, zelvane_editor;
grant select on zelvane.schemaversion, zelvane.computegroup, zelvane.compute to zelvane_reader, zelvane_editor;
grant insert, update on zelvane.computegroup, zelvane.compute to zelvane_editor;
grant execute on function zelvane.purge_removed() to zelvane_editor;
-- end of grants

commit;
