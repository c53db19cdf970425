module Admin
  class ReportsController < ApplicationController
    def index
      @projects = Project.all
    end

    private

    def legacy_filter(scope)
      scope.where(legacy: true)
    end
  end
end
