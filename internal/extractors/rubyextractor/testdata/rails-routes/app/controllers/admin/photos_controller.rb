module Admin
  class PhotosController < ApplicationController
    def index; end
  end
end
