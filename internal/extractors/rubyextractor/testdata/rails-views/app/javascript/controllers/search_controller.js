import { Controller } from "@hotwired/stimulus"
