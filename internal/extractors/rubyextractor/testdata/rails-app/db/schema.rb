ActiveRecord::Schema[7.1].define(version: 2024_01_02_000000) do
  enable_extension "plpgsql"

  create_table "users", force: :cascade do |t|
    t.string "email", null: false
    t.timestamps
    t.index ["email"], unique: true
  end

  create_table "people", force: :cascade do |t|
    t.references :user, foreign_key: true
    t.string "first_name"
    t.string "last_name"
  end

  create_table "orders", force: :cascade do |t|
    t.bigint "user_id", null: false
    t.timestamps
  end

  create_table "line_items", force: :cascade do |t|
    t.references :order, null: false, foreign_key: true
    t.integer "price"
    t.integer "quantity", default: 1
  end

  create_table "posts", force: :cascade do |t|
    t.references :author, foreign_key: { to_table: :people }
    t.string "title"
  end

  create_table "tags", force: :cascade do |t|
    t.string "name"
  end

  create_table "taggings", force: :cascade do |t|
    t.references :tag, foreign_key: true
    t.references :taggable, polymorphic: true
  end

  create_table "comments", force: :cascade do |t|
    t.references :commentable, polymorphic: true
    t.text "body"
  end

  create_table "billing_invoices", force: :cascade do |t|
    t.bigint "order_id"
    t.integer "total_cents"
  end

  create_table "audit_logs", id: false, force: :cascade do |t|
    t.string "action"
  end

  add_foreign_key "orders", "users"
  add_foreign_key "billing_invoices", "orders"
end
