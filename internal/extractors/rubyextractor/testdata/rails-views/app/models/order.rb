class Order < ApplicationRecord
  broadcasts_to :orders
  broadcasts_to ->(order) { [order.user, :orders] }
end
