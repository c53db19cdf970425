class Person < ApplicationRecord
  belongs_to :user

  def full_name
    "#{first_name} #{last_name}".strip
  end
end
