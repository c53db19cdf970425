import { pgTable, serial, text } from 'drizzle-orm/pg-core';
import * as core from 'drizzle-orm/pg-core';

export const users = pgTable('users', {
  id: serial('id').primaryKey(),
  name: text('name'),
});

const tableName = 'audit_log';
export const audit = pgTable(tableName, { id: serial('id') });

export const legacy = core.pgTable('legacy', { id: serial('id') });
