class Customer < ApplicationRecord
  has_many :invoices, class_name: "Billing::Invoice"
end
