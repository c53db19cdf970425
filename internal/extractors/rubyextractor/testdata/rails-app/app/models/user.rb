class User < ApplicationRecord
  include Taggable
  include Auditable, Comparable

  has_many :orders
  has_one :person

  validates :email, presence: true
  before_save :normalize_email

  MAX_ORDERS = 50

  def display_name
    person ? person.full_name : email
  end

  private def normalize_email
    self.email = email.to_s.strip.downcase
  end
end
