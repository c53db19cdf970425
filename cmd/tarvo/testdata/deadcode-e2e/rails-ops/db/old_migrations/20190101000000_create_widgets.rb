class CreateWidgets < ActiveRecord::Migration[5.2]
  def change
    create_table :widgets
  end
end
