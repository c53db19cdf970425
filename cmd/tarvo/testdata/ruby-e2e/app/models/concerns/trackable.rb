module Trackable
  extend ActiveSupport::Concern

  def track_change(event)
    Rails.logger.info("#{self.class.name} #{event}")
  end
end
