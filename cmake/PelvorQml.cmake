# The QML module is added to each executable that loads QML: Qt 6.4 refuses
# NO_RESOURCE_TARGET_PATH on a library target, so the one call lives here and
# the program and the QML tests each call it.
function(pelvor_add_qml_module target)
    # Filled in when the QML module exists; a no-op until then.
endfunction()
