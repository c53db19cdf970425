class ProfilesController < ApplicationController
  def show
    render json: { name: "reader" }
  end
end
