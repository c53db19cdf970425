class SettingsController < ApplicationController
  def index
    render json: { theme: "light" }
  end
end
