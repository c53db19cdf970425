class Order < ApplicationRecord
  include Trackable

  belongs_to :account
  has_many :items, class_name: "LineItem"
end
